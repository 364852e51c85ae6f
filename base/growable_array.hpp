// An array of trivially copyable values that grows without moving what it holds, once it is
// large: the storage a quadtree and a floor's rows keep for as long as they are edited.
//
// A std::vector that outgrows its block copies everything into a larger one, and for that moment
// holds it twice: on a tree of hundreds of megabytes, a frame's worth of time or more. Here a
// small array lives in an ordinary heap block (operator new, so the allocation tests see it)
// and grows as a vector does; once it passes kHeapBytes it moves, that one time, into a
// reservation of address space large enough for kMaxCount values, and from then on growing only
// makes more of the reservation usable (mprotect, 2 MiB at a time, advised for huge pages):
// data() stays where it is and nothing is copied. Address space that was reserved but never made
// usable costs no memory and is not counted anywhere; capacity() is what was asked for, as a
// vector's would be, so figures built on it do not change. Where address space cannot be
// reserved (the browser build), the array stays in a heap block and grows as a vector does.
//
// The API is the part of std::vector's that the storage uses, with the same meaning and the same
// capacities (a copy's capacity is its size; growth past the capacity at least doubles it).
// Unlike a vector, pointers into the array stay valid across growth once it is reserved; code
// must not rely on that, since small arrays still move. Failures: growth throws std::bad_alloc
// (memory or commit refused, or more than kMaxCount values) and leaves the array as it was.
//
//   GrowableArray<Group> groups;
//   groups.reserve(1 << 20);   // reserved: later growth never copies
//   groups.push_back(g);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qtree::base {

namespace reservation {

// Whether this build can reserve address space at all.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
inline constexpr bool kAvailable = true;
#else
inline constexpr bool kAvailable = false;
#endif

// Arrays up to this many bytes stay in heap blocks: copying them costs well under a
// millisecond, and a reservation's 2 MiB steps would dwarf them.
inline constexpr std::size_t kHeapBytes = std::size_t{1} << 20;
// Usable memory is made 2 MiB at a time, a huge page's worth.
inline constexpr std::size_t kChunk = std::size_t{1} << 21;
// The reservation's first bytes say how large it is; the values follow.
inline constexpr std::size_t kHeader = 64;

// Reserves address space for `bytes` (kHeader included), asking for less when the whole is
// refused (an address-space limit) but never less than `least`, and makes its first `usable`
// bytes readable and writable. Gives the reservation's start, or nullptr.
void* Reserve(std::size_t bytes, std::size_t least, std::size_t usable);
// The bytes the reservation at `start` spans.
inline std::size_t SizeOf(const void* start) {
  std::size_t bytes;
  std::memcpy(&bytes, start, sizeof bytes);
  return bytes;
}
// Makes [from, to) of the reservation usable (true) or gives it back (from > to is refused).
bool Commit(void* start, std::size_t from, std::size_t to);
void Decommit(void* start, std::size_t from, std::size_t to);
void Release(void* start);
// Gives back the memory of the whole pages within [at, at + bytes).
void Discard(void* at, std::size_t bytes);

// Bytes of the reservation usable for `bytes` of values.
inline std::size_t UsableFor(std::size_t bytes) {
  return (kHeader + bytes + kChunk - 1) / kChunk * kChunk;
}

}  // namespace reservation

template <class T, std::size_t kMaxCount = std::size_t{1} << 30>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "values are moved as bytes");
  static_assert(alignof(T) <= reservation::kHeader);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  GrowableArray() = default;
  GrowableArray(const GrowableArray& other) {
    place(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
  }
  GrowableArray(GrowableArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  GrowableArray(std::initializer_list<T> values) {
    place(values.size());
    std::copy(values.begin(), values.end(), data_);
    size_ = values.size();
  }
  GrowableArray& operator=(const GrowableArray& other) {
    if (this != &other) {
      GrowableArray copy(other);
      swap(copy);
    }
    return *this;
  }
  GrowableArray& operator=(GrowableArray&& other) noexcept {
    GrowableArray moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~GrowableArray() { free(data_, capacity_); }

  void swap(GrowableArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  friend void swap(GrowableArray& a, GrowableArray& b) noexcept { a.swap(b); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_type size() const { return size_; }
  size_type capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  static constexpr size_type max_size() { return kMaxCount; }
  T& operator[](size_type i) { return data_[i]; }
  const T& operator[](size_type i) const { return data_[i]; }
  T& at(size_type i) { return data_[checked(i)]; }
  const T& at(size_type i) const { return data_[checked(i)]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }

  void reserve(size_type count) {
    if (count > capacity_) place(count);
  }
  void shrink_to_fit() {
    if (capacity_ != size_) place(size_);
  }
  void clear() { size_ = 0; }
  void push_back(const T& value) {
    if (size_ == capacity_) place(grown(1));
    data_[size_++] = value;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) place(grown(1));
    data_[size_] = T{std::forward<Args>(args)...};
    return data_[size_++];
  }
  void pop_back() { --size_; }
  void resize(size_type count) { resize(count, T{}); }
  void resize(size_type count, const T& value) {
    if (count > capacity_) place(std::max(count, grown(count - size_)));
    std::fill(data_ + std::min(size_, count), data_ + count, value);
    size_ = count;
  }
  // resize without setting the values added: the caller writes every one of them.
  void resize_for_overwrite(size_type count) {
    if (count > capacity_) place(std::max(count, grown(count - size_)));
    size_ = count;
  }
  // Inserts [first, last), which must not lie in this array, before `at`.
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const auto offset = static_cast<size_type>(at - data_);
    const auto count = static_cast<size_type>(std::distance(first, last));
    if (count == 0) return data_ + offset;
    if (size_ + count > capacity_) place(grown(count));
    std::memmove(data_ + offset + count, data_ + offset, (size_ - offset) * sizeof(T));
    std::copy(first, last, data_ + offset);
    size_ += count;
    return data_ + offset;
  }

  // Beyond std::vector. The values the array can grow to without moving: the capacity, or
  // where it is reserved, all its reservation holds.
  size_type room_in_place() const {
    if (!reserved(capacity_)) return capacity_;
    const std::size_t bytes =
        reservation::SizeOf(reinterpret_cast<const char*>(data_) - reservation::kHeader);
    return (bytes - reservation::kHeader) / sizeof(T);
  }
  // Gives the memory of the values [first, last) back where the array is reserved: for room the
  // caller no longer reads, whose values are unspecified from then on.
  void discard(size_type first, size_type last) {
    if (reserved(capacity_) && first < last) {
      reservation::Discard(data_ + first, (last - first) * sizeof(T));
    }
  }

  friend bool operator==(const GrowableArray& a, const GrowableArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Whether a capacity lives in a reservation rather than a heap block.
  static bool reserved(size_type capacity) {
    return reservation::kAvailable && capacity * sizeof(T) > reservation::kHeapBytes;
  }

  size_type checked(size_type i) const {
    if (i >= size_) throw std::out_of_range("GrowableArray::at");
    return i;
  }

  // The capacity a growth by `more` takes, as std::vector's: at least twice the size.
  size_type grown(size_type more) const {
    if (more > kMaxCount - size_) throw std::bad_alloc();
    return std::min(size_ + std::max(size_, more), kMaxCount);
  }

  // Gives the array room for exactly `capacity` values (at least size_), in place where both
  // the old room and the new are reserved, else in new storage the values are copied to.
  void place(size_type capacity) {
    if (capacity > kMaxCount) throw std::bad_alloc();
    if (reserved(capacity_) && reserved(capacity)) {
      void* start = reinterpret_cast<char*>(data_) - reservation::kHeader;
      const std::size_t now = reservation::UsableFor(capacity_ * sizeof(T));
      const std::size_t wanted = reservation::UsableFor(capacity * sizeof(T));
      if (wanted <= reservation::SizeOf(start)) {
        if (wanted > now && !reservation::Commit(start, now, wanted)) throw std::bad_alloc();
        if (wanted < now) reservation::Decommit(start, wanted, now);
        capacity_ = capacity;
        return;
      }
      // A reservation cut short by an address-space limit: moved into a larger one.
    }
    T* fresh = allocate(capacity);
    if (size_ != 0) std::memcpy(fresh, data_, size_ * sizeof(T));
    free(data_, capacity_);
    data_ = fresh;
    capacity_ = capacity;
  }

  static T* allocate(size_type capacity) {
    if (capacity == 0) return nullptr;
    if (!reserved(capacity)) return static_cast<T*>(::operator new(capacity * sizeof(T)));
    const std::size_t usable = reservation::UsableFor(capacity * sizeof(T));
    void* start =
        reservation::Reserve(reservation::UsableFor(kMaxCount * sizeof(T)), usable, usable);
    if (start == nullptr) throw std::bad_alloc();
    return reinterpret_cast<T*>(static_cast<char*>(start) + reservation::kHeader);
  }

  static void free(T* data, size_type capacity) {
    if (data == nullptr) return;
    if (reserved(capacity)) {
      reservation::Release(reinterpret_cast<char*>(data) - reservation::kHeader);
    } else {
      ::operator delete(data);
    }
  }

  T* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
};

}  // namespace qtree::base
