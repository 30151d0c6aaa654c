/*
 * Checks BuildingNote: notes nest per thread and the innermost live note is current, update
 * rewrites a live note's text, the innermost note an exception unwinds is kept until cleared, and
 * long text is cut to kCapacity characters.
 */
#include "kq/ir/base/building_note.h"

#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kq {
namespace {

TEST(BuildingNote, TheInnermostLiveNoteIsCurrentOnItsOwnThread) {
  EXPECT_EQ(BuildingNote::current(), "");
  {
    BuildingNote outer("a circuit of {} gates", 12);
    EXPECT_EQ(BuildingNote::current(), "a circuit of 12 gates");
    {
      BuildingNote inner("a table of {} bytes", 4096);
      EXPECT_EQ(BuildingNote::current(), "a table of 4096 bytes");
      std::string seen = "unset";
      // A fresh thread sees no note, so the notes live per thread.
      std::thread([&] { seen = std::string(BuildingNote::current()); }).join();
      EXPECT_EQ(seen, "");
    }
    EXPECT_EQ(BuildingNote::current(), "a circuit of 12 gates");
    outer.update("a circuit of {} gates", 13);
    EXPECT_EQ(BuildingNote::current(), "a circuit of 13 gates");
  }
  EXPECT_EQ(BuildingNote::current(), "");
}

TEST(BuildingNote, TheInnermostNoteAnExceptionUnwoundIsKept) {
  BuildingNote::clear_unwound();
  try {
    BuildingNote outer("a circuit");
    BuildingNote inner("a table of {} bytes", 64);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    // Unwinding destroys the inner note first, and the outer note destroyed after it does not
    // replace the kept text.
    EXPECT_EQ(BuildingNote::current(), "");
    EXPECT_EQ(BuildingNote::unwound(), "a table of 64 bytes");
  }
  { BuildingNote done("left normally"); }
  // A note that ends without an exception leaves the kept text alone.
  EXPECT_EQ(BuildingNote::unwound(), "a table of 64 bytes");
  BuildingNote::clear_unwound();
  EXPECT_EQ(BuildingNote::unwound(), "");
}

TEST(BuildingNote, LongTextIsCut) {
  const std::string long_name(500, 'x');
  BuildingNote note("{}", long_name);
  EXPECT_EQ(BuildingNote::current(), long_name.substr(0, BuildingNote::kCapacity));
}

}  // namespace
}  // namespace kq
