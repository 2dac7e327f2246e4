#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/vb/Variant.h"

namespace foundation {

// String-keyed table of values. Keys chain through one slot array that grows by whole chunks and
// recycles removed slots, so adding a key allocates nothing per key. Enumeration is bucket order,
// then insertion order within a bucket.
class HashTable : public vb::VbObject
{
  public:
    static constexpr int32_t DefaultHashSize = 1024;
    static constexpr int32_t DefaultListSize = 2048;
    static constexpr int32_t DefaultChunkSize = 1024;

    HashTable();

    bool IgnoreCase() const { return m_ignoreCase; }
    // Throws VbError 1001 while keys are stored.
    void setIgnoreCase(bool ignoreCase);

    // Empties the table; listSize or chunkSize of 0 or less keeps the current value.
    // Throws VbError 5 for a hashSize below 1.
    void SetSize(int32_t hashSize, int32_t listSize = 0, int32_t chunkSize = 0);

    // Every keyed operation throws VbError 1001 "Invalid key" for an empty key.
    bool Exists(std::string_view key) const;
    // Throws VbError 457 when the key exists.
    void Add(std::string_view key, vb::Variant value);
    // Empty for a missing key.
    vb::Variant item(std::string_view key) const;
    // The stored value in place, nullptr for a missing key; valid until the table changes.
    const vb::Variant* lookup(std::string_view key) const;
    vb::Variant* lookup(std::string_view key);
    // Replaces the value, creating the key when missing.
    void setItem(std::string_view key, vb::Variant value);
    // Throws VbError 5 when the key is missing.
    void Remove(std::string_view key);
    void RemoveAll();

    int32_t Count() const { return m_count; }
    std::vector<std::string> keys() const;
    std::vector<vb::Variant> Values() const;

    // Visits every pair in enumeration order without copying.
    template <class Fn> void forEach(Fn fn) const
    {
        for (int32_t head : m_buckets) {
            for (int32_t slot = head; slot != 0; slot = m_slots[slot].next) {
                fn(m_slots[slot].key, m_slots[slot].value);
            }
        }
    }

    // The hash code of a key: its Windows-1252 bytes laid little-endian into 32-bit words, xor-ed.
    static int32_t hashCode(std::string_view key);

  private:
    struct Slot
    {
        std::string key;
        vb::Variant value;
        int32_t next = 0;
    };

    // The key as stored: upper-cased into buffer with IgnoreCase, else the key itself.
    std::string_view fold(std::string_view key, std::string& buffer) const;
    int32_t bucketOf(std::string_view foldedKey) const;
    // Slot of the key, 0 when missing; `last` receives the last slot of the chain passed.
    int32_t find(std::string_view foldedKey, int32_t bucket, int32_t* last) const;
    int32_t findOrCreate(std::string_view key, bool mustBeNew);
    int32_t takeFreeSlot();
    void grow(int32_t n);

    std::vector<int32_t> m_buckets;
    std::vector<Slot> m_slots;
    int32_t m_freeNdx = 0;
    int32_t m_hashSize = DefaultHashSize;
    int32_t m_listSize = DefaultListSize;
    int32_t m_chunkSize = DefaultChunkSize;
    int32_t m_count = 0;
    bool m_ignoreCase = false;
};

} // namespace foundation
