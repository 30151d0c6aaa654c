#pragma once
// Module-level functions of _kq_core; a few bodies are shared with class methods.
#include <string>
#include <string_view>

#include "bind/python.h"

namespace kq::bind {

/// No GPU back end is built in.
bool gpu_available();
std::string gpu_diagnose();

/// The definition of module function `name` (nullptr if there is none), built once.
PyMethodDef* module_function(std::string_view name);

}  // namespace kq::bind
