// Python class MWPMDecoder: greedy nearest-defect syndrome decoder.
#include "qec/mwpm_decoder.h"

#include "qec/decoder_rows.h"

namespace kq::bind {

PyTypeObject* MwpmDecoderClass::type() {
  return class_type<MwpmDecoderClass, qec_rows::Table<kq::qec::MWPMDecoder>>();
}

}  // namespace kq::bind
