import os
import sys

# The host package is not part of this project: its exception module is stood in for here.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "host"))
# The binding layer's own test entry points (_kq_core._testing).
os.environ["KQ_BIND_TEST_HOOKS"] = "1"
