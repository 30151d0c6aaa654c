#include "kq/ir/base/failure.h"
