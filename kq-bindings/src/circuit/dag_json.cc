#include "circuit/dag_json.h"

#include "kq/ir/base/building_note.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::bind {

Result<std::string> dag_to_json(const kq::QuantumDAG& dag) {
  return from_core(kq::json::SerializedCircuit::from_dag(dag).to_json());
}

Result<kq::QuantumDAG> dag_from_json(std::string json) {
  const kq::BuildingNote note("a circuit from a JSON text of {} bytes", json.size());
  return from_core(kq::json::read_dag_json(json));
}

}  // namespace kq::bind
