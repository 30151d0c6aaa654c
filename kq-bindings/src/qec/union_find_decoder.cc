// Python class UnionFindDecoder: cluster-growing syndrome decoder.
#include "qec/union_find_decoder.h"

#include "qec/decoder_rows.h"

namespace kq::bind {

PyTypeObject* UnionFindDecoderClass::type() {
  return class_type<UnionFindDecoderClass, qec_rows::Table<kq::qec::UnionFindDecoder>>();
}

}  // namespace kq::bind
