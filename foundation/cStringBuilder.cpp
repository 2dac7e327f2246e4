/*
 * Keeps the text as a code-point buffer whose size is the capacity and whose first m_length
 * entries are the text. Each edit converts its UTF-8 input to code points, grows the buffer in
 * whole chunks, and then shifts or copies in place. Reading (toString, Find) turns the used part
 * back into UTF-8.
 */
#include "foundation/cStringBuilder.h"

#include "foundation/Utf8Codec.h"
#include "foundation/vb/VbError.h"

#include <algorithm>

namespace foundation {

void cStringBuilder::ensureCapacity(size_t needed)
{
    if (needed <= m_buffer.size()) {
        return;
    }
    const size_t chunk = static_cast<size_t>(m_chunkSize);
    // Rounds up to whole chunks: with a chunk of 8192, needing 8193 gives 2 chunks, or 16384
    // entries.
    const size_t chunks = (needed + chunk - 1) / chunk;
    m_buffer.resize(chunks * chunk);
}

void cStringBuilder::Append(std::string_view text)
{
    const std::u32string cps = utf8ToCodePoints(text);
    // Room is counted in code points, not bytes, so a two-byte character takes one entry.
    ensureCapacity(m_length + cps.size());
    std::copy(cps.begin(), cps.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_length));
    m_length += cps.size();
}

void cStringBuilder::appendChar(char32_t c)
{
    ensureCapacity(m_length + 1);
    m_buffer[m_length++] = c;
}

void cStringBuilder::AppendNL(std::string_view text)
{
    Append(text);
    Append("\r\n");
}

void cStringBuilder::Insert(int32_t iIndex, std::string_view text)
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) > m_length) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    const std::u32string cps = utf8ToCodePoints(text);
    ensureCapacity(m_length + cps.size());
    const auto at = m_buffer.begin() + iIndex;
    // copy_backward moves the tail right from its end, so the overlapping ranges are read before
    // they are overwritten: inserting "XY" at 1 into "abc" gives "aXYbc".
    std::copy_backward(at,
                       m_buffer.begin() + static_cast<std::ptrdiff_t>(m_length),
                       m_buffer.begin() + static_cast<std::ptrdiff_t>(m_length + cps.size()));
    std::copy(cps.begin(), cps.end(), at);
    m_length += cps.size();
}

void cStringBuilder::Remove(int32_t iIndex, int32_t lLen)
{
    if (iIndex < 0 || lLen < 0 || static_cast<size_t>(iIndex) > m_length ||
        static_cast<size_t>(iIndex) + static_cast<size_t>(lLen) > m_length) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    const auto from = m_buffer.begin() + iIndex;
    // Moves the tail left over the removed span; the capacity stays, and only HeapMinimize gives
    // memory back.
    std::copy(from + lLen, m_buffer.begin() + static_cast<std::ptrdiff_t>(m_length), from);
    m_length -= static_cast<size_t>(lLen);
}

int32_t cStringBuilder::Find(std::string_view sToFind, int32_t lStartIndex, vb::Compare compare) const
{
    // Each call builds a fresh UTF-8 copy of the used text and searches that copy.
    return static_cast<int32_t>(vb::InStr(lStartIndex < 1 ? 1 : lStartIndex, toString(), sToFind, compare));
}

std::string cStringBuilder::toString() const
{
    return codePointsToUtf8(std::u32string_view(m_buffer.data(), m_length));
}

void cStringBuilder::setTheString(std::string_view text)
{
    m_length = 0;
    Append(text);
}

void cStringBuilder::Clear()
{
    m_length = 0;
}

void cStringBuilder::HeapMinimize()
{
    const size_t chunk = static_cast<size_t>(m_chunkSize);
    // Keeps at least one chunk even when the text is empty: length 0 keeps 8192 entries, and
    // length 10000 keeps 16384.
    const size_t chunks = std::max<size_t>(1, (m_length + chunk - 1) / chunk);
    if (chunks * chunk < m_buffer.size()) {
        m_buffer.resize(chunks * chunk);
        m_buffer.shrink_to_fit();
    }
}

void cStringBuilder::setChunkSize(int32_t characters)
{
    if (characters < 1) {
        vb::raiseError(vb::err::InvalidProcedureCall);
    }
    m_chunkSize = characters;
}

} // namespace foundation
