/*
 * Checks how a raw telemetry block is turned into values, and what each step gives when the block
 * is short, torn or malformed. Data runs from a view of bytes through read_header to read_bound,
 * which limits how far build_var_map and copy_newest_row may read; the copied row and the map then
 * form the Snapshot that get_var looks names up in. Most cases use small hand-built headers or
 * blocks, so each expected number can be worked out by hand. The last two tests run the same path
 * over a block stored in a file and over a shared-memory object that shrinks while it is mapped.
 */
#include "irsdk/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "irsdk/session_info.h"
#include "platform/shared_memory.h"
#include "support/block_builder.h"
#include "support/shm_object.h"

namespace hc::irsdk {
namespace {

using test::add_var;
using test::Block;
using test::BlockLayout;
using test::build_block;
using test::VarRecord;

// The two ends of the 32-bit range push offset and length sums past what 32 bits can hold, so
// arithmetic done in the fields' own type would show up as a wrong result.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// Sets just the fields that decide where the parts of a block end. Tick counts, numBuf and the
// rest keep the state Header starts with, so a test that needs them sets them itself.
Header header_with(std::int32_t info_offset, std::int32_t info_len, std::int32_t var_offset, std::int32_t num_vars,
                   std::int32_t buf_len, std::array<std::int32_t, 4> buf_offsets) {
  Header h;
  h.sessionInfoOffset = info_offset;
  h.sessionInfoLen = info_len;
  h.varHeaderOffset = var_offset;
  h.numVars = num_vars;
  h.bufLen = buf_len;
  for (std::size_t i = 0; i < 4; ++i) h.buffers[i].bufOffset = buf_offsets[i];
  return h;
}

TEST(Extent, LargestSumAndNeverBelowTheHeader) {
  struct Case {
    const char* what;
    Header header;
    std::uint64_t expected;
  };
  // Each part ends at offset plus length, and the largest end wins, with the 112-byte header as
  // the floor. A variable record takes 144 bytes, so ten records at 1000 end at 2440. In the
  // second row the records end at 400 and the first buffer at 410, so the text's 5100 decides. In
  // the overflow row the records' end exceeds the other two sums, which are both twice kMax32.
  const Case cases[] = {
      {"all zero", header_with(0, 0, 0, 0, 0, {0, 0, 0, 0}), 112},
      {"session info ends last", header_with(5000, 100, 112, 2, 10, {400, 0, 0, 0}), 5100},
      {"var records end last", header_with(0, 10, 1000, 10, 0, {0, 0, 0, 0}), 1000 + 1440},
      {"unused fourth slot still counts", header_with(0, 0, 0, 0, 8, {200, 0, 0, 9000}), 9008},
      {"negative sums are ignored", header_with(-500, 10, -10000, 5, -3, {-7, 0, 0, 0}), 112},
      {"no 32-bit overflow", header_with(kMax32, kMax32, kMax32, kMax32, kMax32, {kMax32, 0, 0, 0}),
       std::uint64_t{kMax32} + 144ull * std::uint64_t{kMax32}},
      {"most negative fields", header_with(kMin32, kMin32, kMin32, kMin32, kMin32, {kMin32, kMin32, kMin32, kMin32}),
       112},
  };
  for (const Case& c : cases) EXPECT_EQ(extent(c.header), c.expected) << c.what;
}

TEST(ReadBound, NeverPastTheView) {
  // 300 bytes leave room above the 112-byte floor, so both outcomes can be seen: 200 + 50 gives
  // 250 unchanged, while 200 + 5000 is cut to 300.
  std::vector<std::uint8_t> bytes(300, 0);
  View view{bytes.data(), bytes.size()};
  EXPECT_EQ(read_bound(view, header_with(0, 0, 0, 0, 0, {0, 0, 0, 0})), 112u);
  EXPECT_EQ(read_bound(view, header_with(200, 50, 0, 0, 0, {0, 0, 0, 0})), 250u);
  EXPECT_EQ(read_bound(view, header_with(200, 5000, 0, 0, 0, {0, 0, 0, 0})), 300u);
  // The view's size wins even over the header floor: a 40-byte view gives 40, not 112.
  EXPECT_EQ(read_bound(view.first(40), header_with(0, 0, 0, 0, 0, {0, 0, 0, 0})), 40u);
}

TEST(ReadHeader, FieldsAtTheirOffsetsAndZerosForAShortView) {
  // Every field gets a value no other field has, so a field read from a neighbour's offset cannot
  // pass the byte comparison below.
  Header h = header_with(11, 12, 13, 14, 15, {16, 17, 18, 19});
  h.ver = 2;
  h.status = 1;
  h.tickRate = 60;
  h.sessionInfoUpdate = -4;
  h.numBuf = 3;
  for (std::size_t i = 0; i < 4; ++i) h.buffers[i].tickCount = 100 + static_cast<std::int32_t>(i);
  std::vector<std::uint8_t> bytes;
  test::write_header(bytes, h);
  Header back = read_header({bytes.data(), bytes.size()});
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
  // One byte too few gives a zeroed header, not a partly filled one: status was written as 1 and
  // comes back as 0.
  EXPECT_EQ(read_header({bytes.data(), kHeaderSize - 1}).status, 0);
}

TEST(NewestSlot, ClampsTheCountAndTiesGoHigh) {
  struct Case {
    std::int32_t num_buf;
    std::array<std::int32_t, 4> ticks;
    int expected;
  };
  // The count is brought into the range 1 to 4 before ticks are compared: -3 looks at slot 0
  // alone, and 7 looks at all four slots. Slots past the count are ignored however high their
  // tick, as with the 99s and the 50. Among equal ticks the highest slot wins, so {5, 9, 9, 2}
  // gives 2, and four slots at the lowest possible tick give 3.
  const Case cases[] = {
      {0, {1, 9, 9, 9}, 0},     {1, {1, 9, 9, 9}, 0},   {-3, {1, 9, 9, 9}, 0},
      {4, {5, 9, 9, 2}, 2},     {7, {1, 2, 3, 4}, 3},   {2, {7, 3, 99, 99}, 0},
      {3, {-5, -9, -1, 50}, 2}, {4, {kMin32, kMin32, kMin32, kMin32}, 3},
  };
  for (const Case& c : cases) {
    Header h;
    h.numBuf = c.num_buf;
    for (std::size_t i = 0; i < 4; ++i) h.buffers[i].tickCount = c.ticks[i];
    EXPECT_EQ(newest_slot(h), c.expected) << "numBuf " << c.num_buf;
  }
}

// A block with one float variable per row and three buffers; slot 2 is the newest.
Block three_buffer_block() {
  BlockLayout layout;
  layout.num_buf = 3;
  add_var(layout, "Speed", VarType::Float);
  Block block = build_block(layout);
  // The slots hold 10, 20 and 30, so the speed in a copied row tells which slot it came from.
  for (int slot = 0; slot < 3; ++slot) block.set(slot, "Speed", 10.0 * (slot + 1));
  return block;
}

// A row-copy step that plays the simulator writing the newest slot while the copy runs, for
// the first `torn` copies: the tick moves and the row gets a new value.
struct WritingSimulator {
  Block* block;
  int torn;
  int copies = 0;
  // Has the shape copy_newest_row_with expects of a copy step; the simulator object travels
  // through the untyped context pointer.
  static bool copy(void* context, std::uint8_t* out, const std::uint8_t* from, std::size_t size) {
    auto* self = static_cast<WritingSimulator*>(context);
    // The row is copied before the block is changed, so the output holds the old value while the
    // tick has already moved on. The step still returns true, which leaves the moved tick as the
    // sign that the row must be dropped.
    std::memcpy(out, from, size);
    ++self->copies;
    if (self->copies <= self->torn) {
      int slot = newest_slot(self->block->header);
      self->block->set(slot, "Speed", 1000.0 + self->copies);
      // Raising the tick keeps this slot the newest, so the next attempt reads the same slot and
      // finds the value just written.
      self->block->set_tick(slot, self->block->header.buffers[static_cast<std::size_t>(slot)].tickCount + 3);
    }
    return true;
  }
};

// Needs a row of at least four bytes with the float at offset 0, which holds for
// three_buffer_block because Speed is its sole variable. Copying the bytes out avoids reading a
// float through a byte pointer.
float speed_in(const std::vector<std::uint8_t>& row) {
  float value;
  std::memcpy(&value, row.data(), sizeof value);
  return value;
}

TEST(CopyNewestRow, TornCopiesAreRetriedAtMostThreeTimes) {
  struct Case {
    int torn;
    bool copied;
    int copies;
    float speed;
  };
  // With one torn copy, the first attempt takes 30 and is dropped because the tick moved; the
  // writer has stored 1000 + 1 by then, so the second attempt returns 1001. With three torn copies
  // the attempts are used up and no row comes back, so that case's speed is not compared.
  const Case cases[] = {{0, true, 1, 30.0f}, {1, true, 2, 1001.0f}, {2, true, 3, 1002.0f}, {3, false, 3, 0.0f}};
  for (const Case& c : cases) {
    Block block = three_buffer_block();
    WritingSimulator sim{&block, c.torn};
    auto row = copy_newest_row_with(block.view(), read_bound(block.view(), block.header), WritingSimulator::copy, &sim);
    EXPECT_EQ(sim.copies, c.copies) << "torn " << c.torn;
    ASSERT_EQ(row.has_value(), c.copied) << "torn " << c.torn;
    if (row) {
      EXPECT_EQ(speed_in(*row), c.speed) << "torn " << c.torn;
    }
  }
}

TEST(CopyNewestRow, PlainCopyGivesTheNewestRow) {
  Block block = three_buffer_block();
  auto row = copy_newest_row(block.view(), read_bound(block.view(), block.header));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->size(), 4u);
  EXPECT_EQ(speed_in(*row), 30.0f);
}

TEST(CopyNewestRow, RowMustFitTheBoundAndTheView) {
  struct Case {
    const char* what;
    std::int32_t buf_offset;  // of slot 0; the only buffer
    std::int32_t buf_len;
    std::int64_t bound_delta;  // bound = bufOffset + bufLen + delta (clamped to the view)
    std::size_t view_size;     // 0: the whole buffer
    bool copied;
    std::size_t row_size;
  };
  // A row at 200 with 16 bytes ends at 216: a bound of 216 accepts it and 215 refuses it. In the
  // third case the bound is generous but the view stops at 215, so the view has to be checked
  // separately. The last case sets the bound exactly at the row's end, leaving the 400-byte view
  // as the reason for refusal.
  const Case cases[] = {
      {"exactly at the bound", 200, 16, 0, 0, true, 16},
      {"one byte past the bound", 200, 16, -1, 0, false, 0},
      {"header lies past the view", 200, 16, 1000, 215, false, 0},
      {"negative offset reads from 0", -50, 16, 0, 0, true, 16},
      {"zero length is an empty row", 200, 0, 0, 0, true, 0},
      {"negative length is an empty row", 200, -16, 0, 0, true, 0},
      {"largest offset and length", kMax32, kMax32, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(400, 7);
    Header h;
    h.numBuf = 1;
    h.bufLen = c.buf_len;
    h.buffers[0].bufOffset = c.buf_offset;
    test::write_header(bytes, h);
    View view{bytes.data(), c.view_size == 0 ? bytes.size() : c.view_size};
    // Mirrors the rule under test, with negative offset and length counting as 0. The sum is taken
    // in 64 bits because two fields of kMax32 add up to 4294967294.
    std::int64_t end = std::int64_t{std::max(c.buf_offset, 0)} + std::max(c.buf_len, 0);
    auto bound = static_cast<std::uint64_t>(std::max<std::int64_t>(end + c.bound_delta, 0));
    int copies = 0;
    // Counts its calls through the context pointer, which shows whether the fit check came before
    // the copy. The size test matters because an empty vector's data pointer may be null, and
    // memcpy must not be given null even for zero bytes.
    auto count = [](void* context, std::uint8_t* out, const std::uint8_t* from, std::size_t size) {
      ++*static_cast<int*>(context);
      if (size != 0) std::memcpy(out, from, size);
      return true;
    };
    auto row = copy_newest_row_with(view, bound, count, &copies);
    ASSERT_EQ(row.has_value(), c.copied) << c.what;
    EXPECT_EQ(copies, c.copied ? 1 : 0) << c.what << ": a misfit row is never copied nor retried";
    if (row) {
      EXPECT_EQ(row->size(), c.row_size) << c.what;
    }
  }
}

TEST(CopyNewestRow, AViewShorterThanTheHeaderIsNoBlock) {
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);  // a valid empty header: bufLen 0
  // An empty row still counts as a row: the result has a value whose size is 0, unlike the missing
  // result for the shorter views below.
  EXPECT_TRUE(copy_newest_row({bytes.data(), bytes.size()}, kHeaderSize));
  EXPECT_FALSE(copy_newest_row({bytes.data(), kHeaderSize - 1}, kHeaderSize));
  EXPECT_FALSE(copy_newest_row({}, kHeaderSize));
  EXPECT_TRUE(build_var_map({bytes.data(), kHeaderSize - 1}, Header{.numVars = 1}, kHeaderSize).empty());
}

// A bound_cut of 0 uses the block's real bound. Other values put the bound that many bytes before
// the end of the last record: three records end at 112 + 3 * 144 = 544, so a cut of 1 gives 543.
VarMap map_of(const std::vector<VarRecord>& records, std::uint64_t bound_cut = 0) {
  BlockLayout layout;
  layout.vars = records;
  Block block = build_block(layout);
  std::uint64_t records_end = kHeaderSize + kVarHeaderSize * records.size();
  std::uint64_t bound = bound_cut == 0 ? read_bound(block.view(), block.header) : records_end - bound_cut;
  return build_var_map(block.view(), block.header, bound);
}

TEST(BuildVarMap, RecordsByName) {
  const std::string full(32, 'N');
  VarMap vars = map_of({
      {"Speed", 4, 8, 1},
      {"Gear", 6, 0, 1},        // unknown type: skipped
      {"Minus", -1, 0, 1},      // unknown type: skipped
      {"Speed", 5, 40, 1},      // the later record wins
      {full, 2, -12, 0},        // 32 bytes without NUL; offset and count raised
      {"CarIdxLap", 2, 100, 64},
  });
  // Six records leave three names: two have unknown types and the two Speed records share one
  // entry.
  EXPECT_EQ(vars.size(), 3u);
  EXPECT_FALSE(vars.contains("Gear"));
  EXPECT_FALSE(vars.contains("Minus"));
  ASSERT_TRUE(vars.contains("Speed"));
  EXPECT_EQ(vars.at("Speed").offset, 40u);
  EXPECT_EQ(vars.at("Speed").type, VarType::Double);
  ASSERT_TRUE(vars.contains(full));
  EXPECT_EQ(vars.at(full).offset, 0u);
  EXPECT_EQ(vars.at(full).count, 1u);
  EXPECT_EQ(vars.at("CarIdxLap").count, 64u);
}

TEST(BuildVarMap, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string name;
  };
  // The first literal is split because a hex escape takes in all hex digits that follow, so
  // "\xFFB" would be read as one escape. The number of replacement characters depends on whether
  // the bytes begin a valid sequence: E2 82 does and is replaced as a unit, while C0 can never
  // start one, so C0 and AF are replaced singly.
  const Case cases[] = {
      {"A\xFF" "B", "A" + fffd + "B"},
      {"\xC3\xA9t\xC3", "\xC3\xA9t" + fffd},                  // truncated at the end
      {"\xE2\x82" "x", fffd + "x"},                             // one maximal subpart: one U+FFFD
      {"\xC0\xAF", fffd + fffd},                                // overlong lead: each byte
      {"\xED\xA0\x80", fffd + fffd + fffd},                     // surrogate
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},               // valid 4-byte sequence
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},          // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    VarMap vars = map_of({{c.bytes, 2, 0, 1}});
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars.begin()->first, c.name);
  }
  // Cut at the first NUL.
  VarMap vars = map_of({{std::string("ab\0cd", 5), 2, 0, 1}});
  // The explicit length of 5 carries the NUL and the letters after it into the record; a plain
  // literal would already have ended at "ab".
  EXPECT_TRUE(vars.contains("ab"));
}

TEST(BuildVarMap, StopsAtTheFirstRecordPastTheBound) {
  std::vector<VarRecord> records = {{"One", 2, 0, 1}, {"Two", 2, 4, 1}, {"Three", 2, 8, 1}};
  EXPECT_EQ(map_of(records).size(), 3u);
  VarMap cut = map_of(records, 1);  // the last record ends one byte past the bound
  EXPECT_EQ(cut.size(), 2u);
  EXPECT_FALSE(cut.contains("Three"));

  BlockLayout layout;
  layout.vars = records;
  Block block = build_block(layout);
  struct Case {
    const char* what;
    std::int32_t var_offset;
    std::int32_t num_vars;
    std::size_t expected;
  };
  // With an offset of -144 the second and third records would fall at 0 and 144, inside the view,
  // yet the map stays empty: a negative offset rules out the whole table, not just its first
  // record.
  const Case cases[] = {
      {"negative offset", -144, 3, 0},
      {"no records", 112, 0, 0},
      {"negative count", 112, -1, 0},
      {"count far beyond the view", 112, kMax32, 3},
      {"offset far beyond the view", kMax32, 3, 0},
  };
  for (const Case& c : cases) {
    Header h = block.header;
    h.varHeaderOffset = c.var_offset;
    h.numVars = c.num_vars;
    // The bound is worked out again from the altered header, so a huge count or offset raises the
    // extent and is then held to the view's size.
    EXPECT_EQ(build_var_map(block.view(), h, read_bound(block.view(), h)).size(), c.expected) << c.what;
  }
}

TEST(GetVar, ElementsInsideTheRowOnly) {
  // The row is 68 bytes long, so a float at 64 ends exactly at its end and one at 65 passes it by
  // a byte. Several variables share an offset on purpose, to read the same bytes as different
  // types.
  VarMap vars = {
      {"Scalar", {0, 1, VarType::Float}},      {"Array", {0, 64, VarType::Char}},
      {"Bits", {4, 1, VarType::BitField}},     {"Int", {4, 1, VarType::Int}},
      {"Byte", {8, 1, VarType::Bool}},         {"Double", {8, 1, VarType::Double}},
      {"LastFloat", {64, 1, VarType::Float}},  {"PastEnd", {65, 1, VarType::Float}},
      {"FarOffset", {0xFFFFFFFF, 0xFFFFFFFF, VarType::Double}},
  };
  std::vector<std::uint8_t> row(68, 0);
  float scalar = 2.5f;
  std::memcpy(row.data(), &scalar, 4);
  // Just the top bit is set, so the value shows signedness: Int and BitField both read it as
  // -2147483648, not as 2147483648.
  std::uint32_t bits = 0x80000000u;
  std::memcpy(row.data() + 4, &bits, 4);
  double d = -1.25;
  std::memcpy(row.data() + 8, &d, 8);
  // This is the last element of Array. It must read as 200; a signed byte would give -56.
  row[63] = 200;
  float last = 7.0f;
  std::memcpy(row.data() + 64, &last, 4);
  Snapshot snapshot{row, &vars};

  struct Case {
    const char* name;
    std::uint32_t index;
    std::optional<double> expected;
  };
  // Two separate limits apply. Array index 64 is refused by the variable's count, since byte 64
  // does lie inside the row. FarOffset's index is below its count, so there the row's size must
  // refuse it, and the byte position has to be computed without wrapping.
  const Case cases[] = {
      {"Scalar", 0, 2.5},
      {"Scalar", 1, std::nullopt},
      {"Array", 63, 200.0},
      {"Array", 64, std::nullopt},
      {"Bits", 0, -2147483648.0},
      {"Int", 0, -2147483648.0},
      {"Double", 0, -1.25},
      {"LastFloat", 0, 7.0},
      {"PastEnd", 0, std::nullopt},
      {"FarOffset", 0xFFFFFFFE, std::nullopt},
      {"Missing", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(get_var(snapshot, c.name, c.index), c.expected) << c.name << "[" << c.index << "]";
  std::memcpy(row.data() + 8, &d, 8);
  Snapshot bytes{row, &vars};
  // 0xFE as a signed byte would be -2, so 254 proves the unsigned reading.
  bytes.row[8] = 0xFE;
  EXPECT_EQ(get_var(bytes, "Byte"), 254.0) << "a byte reads unsigned";

  EXPECT_EQ(get_var(Snapshot{{}, &vars}, "Scalar"), std::nullopt) << "an empty row holds nothing";
  VarMap none;
  EXPECT_EQ(get_var(Snapshot{row, &none}, "Scalar"), std::nullopt);
  // A snapshot without a map behaves like one whose map lacks the name, so callers need no null
  // check of their own.
  EXPECT_EQ(get_var(Snapshot{row, nullptr}, "Scalar"), std::nullopt);
}

// Reads the bytes unformatted, so whitespace and line ends survive. A file that cannot be opened
// gives an empty vector, which the caller notices by checking the size.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealBlock, MonzaLiveMemory) {
  std::vector<std::uint8_t> bytes = read_file(std::string(HC_TESTDATA_DIR) + "/irsdk/monza_live_memory.bin");
  ASSERT_EQ(bytes.size(), 1191936u);
  View view{bytes.data(), bytes.size()};
  Header header = read_header(view);
  // Masked because the status field may carry further bits beside the connected one.
  EXPECT_EQ(header.status & kStatusConnected, kStatusConnected);
  std::uint64_t bound = read_bound(view, header);
  VarMap vars = build_var_map(view, header, bound);
  EXPECT_EQ(vars.size(), 323u);
  EXPECT_EQ(newest_slot(header), 1);

  auto row = copy_newest_row(view, bound);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->size(), 8154u);
  // The row is moved out of the optional, so `row` must not be used for its content after this;
  // its size is checked beforehand. The map is held by pointer and has to outlive the snapshot.
  Snapshot snapshot{std::move(*row), &vars};
  EXPECT_EQ(get_var(snapshot, "SessionTick"), 3443.0) << "the row of the newest buffer";
  // A missing variable becomes 0 here, which is far enough from 53.15 to fail the check.
  EXPECT_NEAR(get_var(snapshot, "SessionTime").value_or(0), 53.15, 1e-6);
  EXPECT_EQ(get_var(snapshot, "PlayerCarIdx"), 0.0);
  EXPECT_EQ(get_var(snapshot, "CarIdxLapDistPct", 0), -1.0);
  // The array has 64 elements, so 63 is its last index and 64 yields nothing.
  EXPECT_TRUE(get_var(snapshot, "CarIdxPosition", 63));
  EXPECT_FALSE(get_var(snapshot, "CarIdxPosition", 64));
  EXPECT_EQ(get_var(snapshot, "SessionFlags"), 268435968.0);
}

// A mapping whose object shrank after it was mapped: the pages past the new end fault
// when read. Every read of the reader gives its failure value instead of ending the process.
TEST(ReaderOnAShrunkObject, EveryReadFailsInsteadOfEndingTheProcess) {
  test::BlockLayout layout;
  test::add_var(layout, "Speed", VarType::Float);
  // 4096 floats make every row larger than 16 KiB, so whichever slot is newest, its row reaches
  // past the 4096 bytes kept by the first shrink.
  test::add_var(layout, "Pad", VarType::Float, 4096);
  layout.num_buf = 2;
  layout.session_text = "WeekendInfo:\n TrackDisplayName: Spa\n";
  Block block = test::build_block(layout);
  test::ShmObject object;
  ASSERT_TRUE(object.create(block.bytes));
  std::optional<platform::BlockView> mapped = platform::map_named_block_readonly(object.name()).view;
  ASSERT_TRUE(mapped);
  // The view keeps its original size when the object shrinks. Size checks therefore still pass,
  // and a read past the new end can be stopped just by catching the fault.
  const View view = mapped->bytes();
  // Header and bound are taken while the object is whole. Read after the shrink to 0, the header
  // would be all zeros and the later calls would have no rows or records to try.
  const Header header = read_header(view);
  const std::uint64_t bound = read_bound(view, header);
  // These three checks show that each read succeeds first, so the failures below come from the
  // shrink alone.
  ASSERT_TRUE(copy_newest_row(view, bound)) << "the whole object reads";
  ASSERT_EQ(build_var_map(view, header, bound).size(), 2u);
  ASSERT_NE(extract_session_text(view, header, bound), "");

  struct Case {
    const char* what;
    std::size_t size;  // the object's size after the shrink
    bool header_reads;
  };
  // The header and two variable records take 112 + 2 * 144 = 400 bytes, so they survive a shrink
  // to 4096 and the map still has two entries. At size 0 they fault too. The sizes go downwards
  // because the same object and mapping serve both cases.
  const Case cases[] = {{"rows and text cut off", 4096, true}, {"emptied", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(object.resize(c.size));
    EXPECT_FALSE(copy_newest_row(view, bound));
    EXPECT_EQ(extract_session_text(view, header, bound), "");
    EXPECT_EQ(read_header(view).numBuf, c.header_reads ? 2 : 0);
    EXPECT_EQ(build_var_map(view, header, bound).size(), c.header_reads ? 2u : 0u);
    // A second fault on the same thread is caught as well.
    EXPECT_FALSE(copy_newest_row(view, bound));
  }
  // `view` points into this mapping, so unmapping has to come after the last read.
  platform::unmap_block(*mapped);
}

}  // namespace
}  // namespace hc::irsdk
