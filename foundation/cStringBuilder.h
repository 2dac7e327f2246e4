#pragma once

#include "foundation/vb/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// A growable text buffer. Lengths and indices count characters (code points), index 0 first;
// the buffer grows and shrinks in whole chunks.
class cStringBuilder
{
  public:
    static constexpr int32_t DefaultChunkSize = 8192;

    void Append(std::string_view text);
    void AppendByVal(std::string_view text) { Append(text); }
    void AppendNL(std::string_view text); // text, CR, LF
    // iIndex 0 to Length(); outside raises 9.
    void Insert(int32_t iIndex, std::string_view text);
    void InsertByVal(int32_t iIndex, std::string_view text) { Insert(iIndex, text); }
    // Start or end beyond the text raises 9.
    void Remove(int32_t iIndex, int32_t lLen);
    // 1-based position of sToFind in the used text at or after lStartIndex (1-based; below 1 means 1); 0 if absent.
    int32_t Find(std::string_view sToFind, int32_t lStartIndex = 1, vb::Compare compare = vb::Compare::Binary) const;

    std::string toString() const;
    void setTheString(std::string_view text);
    void Clear();
    void HeapMinimize();

    int32_t Length() const { return static_cast<int32_t>(m_length); }
    int32_t Capacity() const { return static_cast<int32_t>(m_buffer.size()); }
    int32_t ChunkSize() const { return m_chunkSize; }
    void setChunkSize(int32_t characters); // below 1 raises 5

    // The parser's fast path for one code point.
    void appendChar(char32_t c);

  private:
    void ensureCapacity(size_t needed);

    std::u32string m_buffer; // size() is the capacity
    size_t m_length = 0;
    int32_t m_chunkSize = DefaultChunkSize;
};

} // namespace foundation
