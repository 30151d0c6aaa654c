import os
import sys

# The host package is not part of this project: its exception module is stood in for here.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "host"))
