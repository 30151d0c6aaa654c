#pragma once
// Gate matrices for the simulators: `op.matrix()` gives the dense unitary of an operation
// (column-major, the first listed qubit as the most significant bit of the local index,
// an identity for kinds without a matrix) and `op.matrix_rows()` the same as rows, or none.
// The per-kind tables live in the catalogue.
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/circuit/op_type.h"
