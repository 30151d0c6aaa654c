#pragma once
// The twelve Python classes of the module. Each names its core value type (`Core`) here,
// so that bodies anywhere can take and return plain core values; the class's own file
// <snake_case>.cc holds its bodies and ends in its tables.
//
// To plug in a core type, change its `using Core` line (e.g. Unbuilt<1> -> kq::QuantumDAG)
// and fill in the tables of the class file. Core types must stay distinct per class.
#include "bind/call_spec.h"
#include "bind/object.h"
#include "bind/python.h"
#include "kq/ir/circuit/gate_sequence.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

/// Stand-in core value of a class whose core type has not landed yet.
template <int N>
struct Unbuilt {};

struct QuantumDagClass {
  static constexpr const char* name = "QuantumDAG";
  static constexpr Family family = Family::Circuit;
  using Core = kq::QuantumDAG;
  static PyTypeObject* type();
};

struct GateSequenceClass {
  static constexpr const char* name = "GateSequence";
  static constexpr Family family = Family::Circuit;
  using Core = kq::GateSequence;
  static PyTypeObject* type();
};

struct MpsStateClass {
  static constexpr const char* name = "MPSState";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<3>;  // kq::MPSState
  static PyTypeObject* type();
};

struct StateClass {
  static constexpr const char* name = "State";
  static constexpr Family family = Family::Circuit;
  using Core = Unbuilt<4>;  // the StateBackend holder
  static PyTypeObject* type();
};

struct StabilizerTableauClass {
  static constexpr const char* name = "StabilizerTableau";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<5>;  // kq::StabilizerTableau
  static PyTypeObject* type();
};

struct CompilerClass {
  static constexpr const char* name = "Compiler";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<6>;  // the compile configuration record
  static PyTypeObject* type();
};

struct CouplingMapClass {
  static constexpr const char* name = "CouplingMap";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<7>;  // kq::CouplingMap
  static PyTypeObject* type();
};

struct RouterClass {
  static constexpr const char* name = "Router";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<8>;  // the router's own CouplingMap
  static PyTypeObject* type();
};

struct PulseScheduleClass {
  static constexpr const char* name = "PulseSchedule";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<9>;  // the PulseSchedule value
  static PyTypeObject* type();
};

struct QecCodeClass {
  static constexpr const char* name = "QECCode";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<10>;  // code kind and counts
  static PyTypeObject* type();
};

struct MwpmDecoderClass {
  static constexpr const char* name = "MWPMDecoder";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<11>;  // data-qubit count and syndrome map
  static PyTypeObject* type();
};

struct UnionFindDecoderClass {
  static constexpr const char* name = "UnionFindDecoder";
  static constexpr Family family = Family::Toolchain;
  using Core = Unbuilt<12>;  // data-qubit count and syndrome map
  static PyTypeObject* type();
};

template <> struct ClassOf<QuantumDagClass::Core> { using type = QuantumDagClass; };
template <> struct ClassOf<GateSequenceClass::Core> { using type = GateSequenceClass; };
template <> struct ClassOf<MpsStateClass::Core> { using type = MpsStateClass; };
template <> struct ClassOf<StateClass::Core> { using type = StateClass; };
template <> struct ClassOf<StabilizerTableauClass::Core> { using type = StabilizerTableauClass; };
template <> struct ClassOf<CompilerClass::Core> { using type = CompilerClass; };
template <> struct ClassOf<CouplingMapClass::Core> { using type = CouplingMapClass; };
template <> struct ClassOf<RouterClass::Core> { using type = RouterClass; };
template <> struct ClassOf<PulseScheduleClass::Core> { using type = PulseScheduleClass; };
template <> struct ClassOf<QecCodeClass::Core> { using type = QecCodeClass; };
template <> struct ClassOf<MwpmDecoderClass::Core> { using type = MwpmDecoderClass; };
template <> struct ClassOf<UnionFindDecoderClass::Core> { using type = UnionFindDecoderClass; };

}  // namespace kq::bind
