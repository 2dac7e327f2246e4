/*
 * Keeps string keys in a chained hash table whose chains run through one slot vector linked by
 * indices. Slot 0 marks the end of a chain and is never handed out. Every keyed call first folds
 * the key, which rejects an empty key and upper-cases it under IgnoreCase, then hashes the folded
 * bytes to a bucket and walks that bucket's chain with find. New keys pop a slot off a free list
 * that grow refills by whole chunks, and Remove pushes slots back onto it.
 */
#include "foundation/HashTable.h"

#include "foundation/vb/VbError.h"
#include "foundation/vb/Cp1252.h"
#include "foundation/vb/Text.h"

#include <utility>

namespace foundation {

namespace {

[[noreturn]] void invalidKey()
{
    vb::raiseError(vb::err::InvalidKey, "Invalid key");
}

bool isAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Byte i lands in byte i%4 of the word, so "ABCDE" gives 0x44434241 xor 0x45 = 0x44434204.
int32_t xorWords(std::string_view bytes)
{
    uint32_t code = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        code ^= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i % 4));
    }
    return static_cast<int32_t>(code);
}

} // namespace

HashTable::HashTable()
{
    SetSize(DefaultHashSize, DefaultListSize, DefaultChunkSize);
}

void HashTable::setIgnoreCase(bool ignoreCase)
{
    // Stored keys are already folded under the old setting, so switching with keys present would
    // leave them unreachable by folded lookups.
    if (m_count != 0) {
        vb::raiseError(vb::err::InvalidKey, "The Hash Table isn't empty");
    }
    m_ignoreCase = ignoreCase;
}

void HashTable::SetSize(int32_t hashSize, int32_t listSize, int32_t chunkSize)
{
    if (hashSize < 1) {
        vb::raiseError(vb::err::InvalidProcedureCall);
    }
    m_hashSize = hashSize;
    if (listSize > 0) {
        m_listSize = listSize;
    }
    if (chunkSize > 0) {
        m_chunkSize = chunkSize;
    }
    // Discarding the old slots releases every stored value. resize(1) recreates only the sentinel
    // slot 0, and grow then links listSize fresh slots, 1 to listSize, as the free list.
    m_count = 0;
    m_freeNdx = 0;
    m_buckets.assign(static_cast<size_t>(m_hashSize), 0);
    m_slots.clear();
    m_slots.resize(1);
    grow(m_listSize);
}

int32_t HashTable::hashCode(std::string_view key)
{
    // ASCII bytes are the same in Windows-1252, so the conversion is skipped for them.
    if (isAscii(key)) {
        return xorWords(key);
    }
    return xorWords(vb::toCp1252(key));
}

std::string_view HashTable::fold(std::string_view key, std::string& buffer) const
{
    if (key.empty()) {
        invalidKey();
    }
    if (!m_ignoreCase) {
        return key;
    }
    // The returned view points into buffer, so each caller keeps its buffer alive while it uses
    // the folded key.
    buffer = vb::UCase(key);
    return buffer;
}

int32_t HashTable::bucketOf(std::string_view foldedKey) const
{
    // The code is negative once byte 3 reaches 0x80, and % keeps that sign: -5 with 1024 buckets
    // gives -5, corrected to 1019.
    int32_t bucket = hashCode(foldedKey) % m_hashSize;
    return bucket < 0 ? bucket + m_hashSize : bucket;
}

int32_t HashTable::find(std::string_view foldedKey, int32_t bucket, int32_t* last) const
{
    int32_t previous = 0;
    // On a miss, last ends as the chain's tail, or 0 for an empty bucket, which is where
    // findOrCreate appends.
    for (int32_t slot = m_buckets[bucket]; slot != 0; slot = m_slots[slot].next) {
        if (m_slots[slot].key == foldedKey) {
            if (last) {
                *last = previous;
            }
            return slot;
        }
        previous = slot;
    }
    if (last) {
        *last = previous;
    }
    return 0;
}

int32_t HashTable::findOrCreate(std::string_view key, bool mustBeNew)
{
    std::string buffer;
    std::string_view folded = fold(key, buffer);
    int32_t bucket = bucketOf(folded);
    int32_t last = 0;
    int32_t slot = find(folded, bucket, &last);
    if (slot != 0) {
        if (mustBeNew) {
            vb::raiseError(vb::err::DuplicateKey);
        }
        return slot;
    }
    slot = takeFreeSlot();
    // The folded key is what is stored, so under IgnoreCase keys() returns the upper-cased form.
    m_slots[slot].key = folded;
    // Appending at the tail keeps insertion order within a bucket for enumeration.
    if (last == 0) {
        m_buckets[bucket] = slot;
    } else {
        m_slots[last].next = slot;
    }
    return slot;
}

int32_t HashTable::takeFreeSlot()
{
    if (m_freeNdx == 0) {
        grow(m_chunkSize);
    }
    int32_t slot = m_freeNdx;
    m_freeNdx = m_slots[slot].next;
    // The slot becomes the tail of a chain, so its link back into the free list is cut.
    m_slots[slot].next = 0;
    ++m_count;
    return slot;
}

void HashTable::grow(int32_t n)
{
    // With only slot 0 and n = 2048, slots 1 to 2047 point to their successors, slot 2048 points
    // to the old free head, and the free list then starts at 1.
    auto upper = static_cast<int32_t>(m_slots.size()) - 1;
    m_slots.resize(m_slots.size() + static_cast<size_t>(n));
    for (int32_t i = upper + 1; i < upper + n; ++i) {
        m_slots[i].next = i + 1;
    }
    m_slots[upper + n].next = m_freeNdx;
    m_freeNdx = upper + 1;
}

bool HashTable::Exists(std::string_view key) const
{
    return lookup(key) != nullptr;
}

void HashTable::Add(std::string_view key, vb::Variant value)
{
    m_slots[findOrCreate(key, true)].value = std::move(value);
}

const vb::Variant* HashTable::lookup(std::string_view key) const
{
    std::string buffer;
    std::string_view folded = fold(key, buffer);
    int32_t slot = find(folded, bucketOf(folded), nullptr);
    return slot == 0 ? nullptr : &m_slots[slot].value;
}

vb::Variant* HashTable::lookup(std::string_view key)
{
    return const_cast<vb::Variant*>(std::as_const(*this).lookup(key));
}

vb::Variant HashTable::item(std::string_view key) const
{
    const vb::Variant* value = lookup(key);
    return value ? *value : vb::Variant();
}

void HashTable::setItem(std::string_view key, vb::Variant value)
{
    m_slots[findOrCreate(key, false)].value = std::move(value);
}

void HashTable::Remove(std::string_view key)
{
    std::string buffer;
    std::string_view folded = fold(key, buffer);
    int32_t bucket = bucketOf(folded);
    int32_t previous = 0;
    int32_t slot = find(folded, bucket, &previous);
    if (slot == 0) {
        vb::raiseError(vb::err::InvalidProcedureCall);
    }
    // A previous of 0 means the slot heads its bucket.
    if (previous == 0) {
        m_buckets[bucket] = m_slots[slot].next;
    } else {
        m_slots[previous].next = m_slots[slot].next;
    }
    m_slots[slot].value = vb::Variant(); // release a held object now rather than at reuse
    // The slot goes to the front of the free list, so the next new key reuses it.
    m_slots[slot].next = m_freeNdx;
    m_freeNdx = slot;
    --m_count;
}

void HashTable::RemoveAll()
{
    SetSize(m_hashSize, m_listSize, m_chunkSize);
}

std::vector<std::string> HashTable::keys() const
{
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(m_count));
    forEach([&](const std::string& key, const vb::Variant&) { result.push_back(key); });
    return result;
}

std::vector<vb::Variant> HashTable::Values() const
{
    std::vector<vb::Variant> result;
    result.reserve(static_cast<size_t>(m_count));
    forEach([&](const std::string&, const vb::Variant& value) { result.push_back(value); });
    return result;
}

} // namespace foundation
