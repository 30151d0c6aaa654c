#pragma once
// The one place the binding library pulls in the CPython headers.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
