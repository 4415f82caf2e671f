// Checks of the fixture builder against the format as laid out: segment
// framing, text units, packed dates, directory units and the unload's shape.
#include "support/xmitbuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using xb::Bytes;

namespace {

// Turns each pair of hex digits into one byte; a single digit left at the end is dropped. Unlike a
// plain string literal, the result can hold zero bytes.
Bytes hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Reads n bytes from offset at as a big-endian number, so 01 2C gives 300. Up to four bytes fit
// the result.
unsigned num(const Bytes& b, size_t at, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// One segment as it stands in the file. len counts its own byte and the flag byte too, so data
// holds len - 2 bytes.
struct Seg {
  int len;
  int flag;
  Bytes data;
};

// Splits a file into segments by their length bytes.
std::vector<Seg> segs(const Bytes& f) {
  std::vector<Seg> out;
  for (size_t at = 0; at + 2 <= f.size();) {
    int len = static_cast<uint8_t>(f[at]);
    out.push_back({len, static_cast<uint8_t>(f[at + 1]), f.substr(at + 2, len - 2)});
    at += len;
  }
  return out;
}

struct Rec {
  bool ctl;
  Bytes data;
};

// Joins segments into records at the X'40' flag.
std::vector<Rec> recs(const Bytes& f) {
  std::vector<Rec> out;
  Bytes cur;
  for (const Seg& s : segs(f)) {
    cur += s.data;
    // Only the last segment of a record carries X'40', and its X'20' bit decides whether the whole
    // record is control. Segments after the last such flag are left out of the result.
    if (s.flag & 0x40) {
      out.push_back({(s.flag & 0x20) != 0, cur});
      cur.clear();
    }
  }
  return out;
}

// The count fields of an unload record, walked by KL + DL.
std::vector<Bytes> counts(const Bytes& rec) {
  std::vector<Bytes> out;
  size_t at = 0;
  // A count field is 12 bytes, with the key length in byte 9 and the data length in bytes 10 and
  // 11. A directory unit therefore spans 12 + 8 + 256 = 276 bytes. The check after the loop fails
  // if the lengths lead past the record or leave bytes over.
  while (at + 12 <= rec.size()) {
    out.push_back(rec.substr(at, 12));
    at += 12 + static_cast<uint8_t>(rec[at + 9]) + num(rec, at + 10, 2);
  }
  EXPECT_EQ(at, rec.size());
  return out;
}

// A member's end is a count field with key length and data length both zero.
bool iseom(const Bytes& c) { return c[9] == 0 && c[10] == 0 && c[11] == 0; }

std::vector<Bytes> lines(int n, const char* stem) {
  std::vector<Bytes> out;
  for (int i = 1; i <= n; ++i) out.push_back(xb::ebcpad(stem + std::to_string(i), 80));
  return out;
}

}  // namespace

TEST(XmitBuild, SegmentFramingAndFlags) {
  // A segment holds at most 253 data bytes, so 600 splits into 253 + 253 + 94, and three 2-byte
  // headers make 606. The first segment has X'80', the last X'40', and a control record adds X'20'
  // to each.
  Bytes rec(600, 'x');
  xb::Xmit d;
  d.data(rec);
  std::vector<Seg> s = segs(d.bytes);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].len, 255);
  EXPECT_EQ(s[1].len, 255);
  EXPECT_EQ(s[2].len, 96);
  EXPECT_EQ(s[0].flag, 0x80);
  EXPECT_EQ(s[1].flag, 0x00);
  EXPECT_EQ(s[2].flag, 0x40);
  EXPECT_EQ(d.bytes.size(), 606u);

  xb::Xmit c;
  c.control(rec);
  s = segs(c.bytes);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].flag, 0xA0);
  EXPECT_EQ(s[1].flag, 0x20);
  EXPECT_EQ(s[2].flag, 0x60);

  xb::Xmit one;
  one.control(xb::inmr06());
  one.data("");
  one.data("ab", std::vector<int>{1});
  // The list gives data sizes, not offsets, and the rest goes into a last segment: 45 bytes become
  // 10, 20 and 15, each plus 2 for the header. The empty record above still takes one segment, 02
  // C0.
  one.data(Bytes(45, 'y'), std::vector<int>{10, 20});
  EXPECT_EQ(one.bytes.substr(0, 12), hex("08E0C9D5D4D9F0F602C0") + "\x03\x80");
  s = segs(one.bytes);
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[3].flag, 0x40);
  EXPECT_EQ(s[4].len, 12);
  EXPECT_EQ(s[5].len, 22);
  EXPECT_EQ(s[6].len, 17);
  EXPECT_EQ(s[6].flag, 0x40);
}

TEST(XmitBuild, EbcdicAndNumbers) {
  EXPECT_EQ(xb::ebc("Az09 .$#@"), hex("C1A9F0F9404B5B7B7C"));
  EXPECT_EQ(xb::ebc("[]|^!{}\\~"), hex("ADBD4F5F5AC0D0E0A1"));
  EXPECT_EQ(xb::ebcpad("AB", 4), hex("C1C24040"));
  EXPECT_EQ(xb::be(0x0102, 3), hex("000102"));
  // A character without a mapping, or a number too big for its width, ends the process instead of
  // yielding wrong fixture bytes.
  EXPECT_DEATH(xb::ebc("`"), "EBCDIC");
  EXPECT_DEATH(xb::be(256, 1), "fit");
  EXPECT_EQ(xb::cut("abcdef", 2), "ab");
  EXPECT_EQ(xb::setbyte("abc", 1, 'X'), "aXc");
}

TEST(XmitBuild, TextUnitsAndControlRecords) {
  // A text unit is a 2-byte key, a 2-byte count of values, then each value behind its own 2-byte
  // length. The name is split at its dots, so this one has three values of 4, 4 and 6 bytes.
  EXPECT_EQ(xb::textunit(xb::dsnam("SYS1.USER.MACLIB")),
            hex("000200030004E2E8E2F10004E4E2C5D90006D4C1C3D3C9C2"));
  EXPECT_EQ(xb::textunit(xb::num(xb::INMLRECL, 80, 2)), hex("0042000100020050"));
  EXPECT_EQ(xb::textunit(xb::unit(xb::INMTERM, {})), hex("00280000"));
  // A raw unit goes out untouched, so a test can claim nine values and supply none.
  EXPECT_EQ(xb::textunit(xb::rawunit(hex("00420009"))), hex("00420009"));
  // The number 7 follows the record name as four bytes ahead of the text units; without that
  // argument no number is written.
  EXPECT_EQ(xb::inmr(2, {xb::chars(xb::INMFUID, "AB")}, 7), hex("C9D5D4D9F0F200000007101200010002C1C2"));
  EXPECT_EQ(xb::inmr(3, {}), hex("C9D5D4D9F0F3"));
}

TEST(XmitBuild, PackedDatesAndIspf) {
  // The first byte is the century, 00 for 19xx and 01 for 20xx, then come the two year digits,
  // three digits for the day of the year and a closing F.
  EXPECT_EQ(xb::packdate(2023, 45), Bytes("\x01\x23\x04\x5F"));
  EXPECT_EQ(xb::packdate(1999, 365), hex("0099365F"));
  EXPECT_EQ(xb::packdate(2000, 60), hex("0100060F"));

  // The current count of 300 (X'012C') also fills the initial count, which is not set here. The
  // hour and minute are passed already packed, and both dates are left at their defaults.
  Bytes s = xb::ispfdata({.ver = 1, .mod = 5, .hh = 0x09, .mm = 0x05, .cur = 300, .modl = 2, .user = "IBMUSER"});
  ASSERT_EQ(s.size(), 30u);
  EXPECT_EQ(s, hex("01050000") + hex("0123045F0123045F") + hex("0905") + hex("012C012C0002") +
                   xb::ebcpad("IBMUSER", 8) + hex("4040"));
  EXPECT_EQ(xb::ispfdata({.blanks = false}).substr(28), Bytes(2, '\0'));
}

TEST(XmitBuild, DirectoryUnits) {
  Bytes a = xb::direntry({.name = "ALPHA", .ttr = 0x000105, .userdata = xb::ispfdata({})});
  Bytes b = xb::direntry({.name = "BETA", .ttr = 0x000105, .alias = true});
  EXPECT_EQ(a.size(), 42u);
  // The low bits of the twelfth byte count the user data in halfwords: 30 bytes give X'0F'. X'80'
  // marks an alias.
  EXPECT_EQ(a.substr(0, 12), xb::ebcpad("ALPHA", 8) + hex("0001050F"));
  EXPECT_EQ(b.substr(8), hex("00010580"));
  EXPECT_EQ(xb::endentry(), hex("FFFFFFFFFFFFFFFF00000000"));

  Bytes blk = xb::dirblock({a, b});
  ASSERT_EQ(blk.size(), 256u);
  EXPECT_EQ(num(blk, 0, 2), 2u + 42 + 12);
  EXPECT_EQ(blk.substr(56), Bytes(200, '\0'));
  // The second argument replaces the used-length field, which otherwise counts itself and the
  // entries.
  EXPECT_EQ(num(xb::dirblock({a}, 256), 0, 2), 256u);

  Bytes u = xb::dirunit(blk);
  ASSERT_EQ(u.size(), 276u);
  EXPECT_EQ(u.substr(0, 8), Bytes(8, '\0'));
  // The key repeats the last name in the block, here BETA, and turns to all X'FF' once the end
  // entry is last.
  EXPECT_EQ(u.substr(8, 12), hex("00080100") + xb::ebcpad("BETA", 8));
  EXPECT_EQ(u.substr(20), blk);
  EXPECT_EQ(xb::dirunit(xb::dirblock({b, xb::endentry()})).substr(12, 8), Bytes(8, '\xFF'));
  EXPECT_EQ(xb::dirrecord({blk, blk}).size(), 552u);
}

TEST(XmitBuild, UnloadShapeOfFixedPds) {
  xb::Pds p;
  p.members = {{.name = "ZED", .records = lines(25, "Z"), .ispf = xb::Ispf{}},
               {.name = "ALPHA", .records = lines(3, "A"), .ispf = xb::Ispf{}, .aliases = {"BETA"}},
               {.name = "EMPTY", .ispf = xb::Ispf{}}};
  std::vector<Bytes> r = xb::unloadrecords(p);
  // Positions follow the order of the member list, not the sorted directory. Blocks hold 800 / 80
  // = 10 lines, so ZED's 25 lines take three, and its end also uses up a record number.
  std::vector<uint32_t> ttr = xb::memberttrs(p);
  ASSERT_EQ(ttr.size(), 3u);
  EXPECT_EQ(ttr[0], 0x000101u);  // 3 blocks and the end: R 1 to 4
  EXPECT_EQ(ttr[1], 0x000105u);
  EXPECT_EQ(ttr[2], 0x000107u);  // an empty member is its end alone

  ASSERT_EQ(r.size(), 2u + 1 + 3 + 1 + 1);
  EXPECT_EQ(r[0].size(), 56u);
  EXPECT_EQ(r[0].substr(0, 11), hex("00CA6D0F02000320005090"));
  EXPECT_EQ(r[1].size(), 276u);

  // Directory: one block, names in EBCDIC order, end marker last, then 12 zeros.
  ASSERT_EQ(r[2].size(), 276u + 12);
  Bytes blk = r[2].substr(20, 256);
  EXPECT_EQ(num(blk, 0, 2), 2u + 4 * 42 + 12);
  const char* order[] = {"ALPHA", "BETA", "EMPTY", "ZED"};
  // The alias BETA has the same position as ALPHA, the member it belongs to.
  unsigned want[] = {0x000105, 0x000105, 0x000107, 0x000101};
  for (int i = 0; i < 4; ++i) {
    Bytes e = blk.substr(2 + 42 * i, 42);
    EXPECT_EQ(e.substr(0, 8), xb::ebcpad(order[i], 8));
    EXPECT_EQ(num(e, 8, 3), want[i]);
    EXPECT_EQ(e[11] & 0x80, i == 1 ? 0x80 : 0);
  }
  // The line count sits 26 bytes into an entry: 12 of fixed fields, then 4 for version, 8 for
  // dates and 2 for the time.
  EXPECT_EQ(num(blk, 2 + 42 * 3 + 26, 2), 25u);  // ZED's current line count
  EXPECT_EQ(num(blk, 2 + 42 * 2 + 26, 2), 0u);
  EXPECT_EQ(blk.substr(2 + 4 * 42, 8), Bytes(8, '\xFF'));
  EXPECT_EQ(r[2].substr(12, 8), Bytes(8, '\xFF'));
  EXPECT_EQ(r[2].substr(276), Bytes(12, '\0'));

  // Member data: one block per record, the end behind the last block.
  EXPECT_EQ(r[3].size(), 812u);
  EXPECT_EQ(r[5].size(), 12u + 400 + 12);
  EXPECT_EQ(r[6].size(), 12u + 240 + 12);
  EXPECT_EQ(r[7].size(), 12u);
  int ends = 0;
  for (size_t i = 3; i < r.size(); ++i) {
    std::vector<Bytes> c = counts(r[i]);
    // Counts for member data start with a nonzero address, while those of directory units start
    // with eight zero bytes.
    EXPECT_NE(c[0].substr(0, 8), Bytes(8, '\0'));
    for (size_t j = 0; j < c.size(); ++j)
      if (iseom(c[j])) {
        ++ends;
        EXPECT_EQ(j, c.size() - 1);
      }
  }
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(r[3].substr(12, 80), lines(1, "Z")[0]);
}

TEST(XmitBuild, RecordPackingChoices) {
  xb::Pds p;
  p.members = {{.name = "A", .records = lines(30, "A")}, {.name = "B", .records = lines(5, "B")}};

  p.blocksperrecord = 2;
  std::vector<Bytes> d = xb::datarecords(p);
  ASSERT_EQ(d.size(), 3u);
  // A has three blocks and B one, giving A1 A2 | A3 endA | B1 endB.
  EXPECT_EQ(counts(d[0]).size(), 2u);
  EXPECT_EQ(counts(d[1]).size(), 2u);  // A's third block and its end
  EXPECT_EQ(counts(d[2]).size(), 2u);

  p.eomalone = true;
  d = xb::datarecords(p);
  // Two blocks per record still holds, but each end now stands apart: A1 A2 | A3 | endA | B1 |
  // endB.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[2].size(), 12u);
  EXPECT_EQ(d[2], xb::eom(0x20, 1, 4));  // A's end: CC X'20', track 1, after R 1 to 3

  p.eomalone = false;
  // When members may share a record, an end takes up one of the three places, so A's end moves to
  // the next record.
  p.spanmembers = true;
  p.blocksperrecord = 3;
  d = xb::datarecords(p);  // A1 A2 A3 | endA B1 endB
  ASSERT_EQ(d.size(), 2u);
  std::vector<Bytes> c = counts(d[1]);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(iseom(c[0]));
  EXPECT_FALSE(iseom(c[1]));

  xb::Pds v;
  v.recfm = 0x50;
  v.lrecl = 84;
  v.blksize = 100;
  v.members = {{.name = "V", .records = {xb::ebc("ONE"), xb::ebc("TWO"), Bytes(80, '\x40')}}};
  d = xb::datarecords(v);
  ASSERT_EQ(d.size(), 2u);
  // The block length counts its own 4 bytes and each record length does too: 4 + 7 + 7 = 18. The
  // 84-byte third record would make 102, over the limit of 100, so it starts a block of 4 + 84 =
  // 88.
  EXPECT_EQ(d[0].substr(12), hex("00120000") + hex("00070000") + xb::ebc("ONE") + hex("00070000") + xb::ebc("TWO"));
  EXPECT_EQ(num(d[1], 12, 2), 88u);
}

TEST(XmitBuild, TransmissionRecordsInOrder) {
  xb::Pds p;
  p.dsn = "PORLANX.TEST.LIB";
  p.members = {{.name = "M1", .records = lines(2, "L")}};
  xb::Opts o;
  o.message = {"HELLO", "WORLD"};
  o.fill = Bytes(7, '\x40');
  Bytes f = xb::transmission(p, o);
  EXPECT_EQ(f.substr(f.size() - 15), hex("08E0C9D5D4D9F0F6") + Bytes(7, '\x40'));
  // The fill has to come off first, since X'40' X'40' would read as a segment of length 64 with
  // the last-segment flag and add a false record.
  std::vector<Rec> r = recs(f.substr(0, f.size() - 7));
  std::vector<Bytes> unload = xb::unloadrecords(p);
  // Five control records, two message lines, one more control record, the unload and the closing
  // INMR06.
  ASSERT_EQ(r.size(), 5u + 2 + 1 + unload.size() + 1);
  const char* names[] = {"INMR01", "INMR02", "INMR02", "INMR02", "INMR03"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(r[i].ctl);
    EXPECT_EQ(r[i].data.substr(0, 6), xb::ebc(names[i]));
  }
  EXPECT_NE(r[1].data.find(hex("00280000")), Bytes::npos);  // the message's INMTERM
  EXPECT_EQ(r[2].data.substr(6, 4), hex("00000002"));
  EXPECT_NE(r[2].data.find(xb::textunit(xb::dsnam(p.dsn))), Bytes::npos);
  EXPECT_EQ(r[5].data, xb::ebcpad("HELLO", 80));
  EXPECT_FALSE(r[6].ctl);
  EXPECT_TRUE(r[7].ctl);
  for (size_t i = 0; i < unload.size(); ++i) {
    EXPECT_FALSE(r[8 + i].ctl);
    // Each unload record travels as one data record, whole again after its segments are joined.
    EXPECT_EQ(r[8 + i].data, unload[i]);
  }
  EXPECT_EQ(r.back().data, xb::ebc("INMR06"));
  // The file count is 2 because the message counts as a file beside the data set.
  EXPECT_NE(r[0].data.find(xb::textunit(xb::num(xb::INMNUMF, 2, 1))), Bytes::npos);
}
