/*
 * Checks MessageReader, which buffers bytes from Append and hands out one complete message per
 * Next call, as a header, a body pointer and a body size. Next returns kNeedMore until a whole
 * message is buffered. A header whose length is above 40962 gives kTooLong and one below 4 gives
 * kTooShort; in both cases just the 4 header bytes are dropped, so the stream always moves on.
 */
#include "MessageReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "ByteOrder.h"

namespace circuitcast {
namespace {

using Result = MessageReader::Result;

std::vector<std::uint8_t> Message(std::uint16_t length, std::uint8_t type) {
  // At least 4 bytes, so the header fits even when the written length is below 4; the rest is
  // filler 0xAB.
  std::vector<std::uint8_t> m(length < 4 ? 4 : length, 0xAB);
  WriteU16(m.data(), length);
  m[2] = type;
  m[3] = 0;
  return m;
}

TEST(MessageReaderTest, GathersAMessageSplitOverSeveralReads) {
  MessageReader reader;
  const auto m = Message(84, kSessionInfo);
  MessageHeader header;
  const std::uint8_t* body;
  std::size_t size;
  reader.Append(m.data(), 2);
  // Two bytes are not yet even a header.
  EXPECT_EQ(reader.Next(header, body, size), Result::kNeedMore);
  reader.Append(m.data() + 2, 40);
  EXPECT_EQ(reader.Next(header, body, size), Result::kNeedMore);
  reader.Append(m.data() + 42, 42);
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(header.length, 84);
  EXPECT_EQ(header.type, kSessionInfo);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(body[79], 0xAB);
  // Once the message is handed out, nothing stays buffered.
  EXPECT_EQ(reader.Next(header, body, size), Result::kNeedMore);
  EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(MessageReaderTest, YieldsSeveralMessagesOfOneReadInOrder) {
  MessageReader reader;
  auto a = Message(4, kSessionInfo);
  auto b = Message(8, kHandshakeInfo);
  auto c = Message(4, kUpdateData);
  std::vector<std::uint8_t> all(a);
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.begin() + 2);  // the third is cut
  reader.Append(all.data(), all.size());
  MessageHeader header;
  const std::uint8_t* body;
  std::size_t size;
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(header.type, kSessionInfo);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(header.type, kHandshakeInfo);
  // Only half of the third header is buffered.
  EXPECT_EQ(reader.Next(header, body, size), Result::kNeedMore);
  reader.Append(c.data() + 2, 2);
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(header.type, kUpdateData);
}

TEST(MessageReaderTest, LengthLimitIs40962) {
  MessageReader reader;
  MessageHeader header;
  const std::uint8_t* body;
  std::size_t size;
  auto ok = Message(40962, kUpdateData);
  reader.Append(ok.data(), ok.size());
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(size, 40958u);

  // Little-endian 0xA003 is 40963, one over the limit. Bytes 4 to 7 form a length-4 header of type
  // 2.
  std::uint8_t tooLong[8] = {0x03, 0xA0, 1, 0, 4, 0, 2, 0};  // 40963, then a SessionInfo request
  reader.Append(tooLong, sizeof tooLong);
  EXPECT_EQ(reader.Next(header, body, size), Result::kTooLong);
  EXPECT_EQ(header.length, 40963);
  // The refused message's bytes are read as the next header.
  ASSERT_EQ(reader.Next(header, body, size), Result::kMessage);
  EXPECT_EQ(header.type, kSessionInfo);
}

TEST(MessageReaderTest, LengthBelowFourNeverStalls) {
  for (std::uint16_t length : {0, 1, 2, 3}) {
    MessageReader reader;
    std::uint8_t bytes[4 * 3] = {};
    for (int i = 0; i < 3; ++i) WriteU16(bytes + 4 * i, length);
    reader.Append(bytes, sizeof bytes);
    MessageHeader header;
    const std::uint8_t* body;
    std::size_t size;
    int reports = 0;
    while (reader.Next(header, body, size) == Result::kTooShort) ++reports;
    EXPECT_EQ(reports, 3) << length;
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

}  // namespace
}  // namespace circuitcast
