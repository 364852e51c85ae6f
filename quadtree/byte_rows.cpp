#include "quadtree/byte_rows.hpp"

#include "base/huge_pages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <ostream>

namespace qtree::quadtree {
namespace detail {

template <class T>
Block<T>::Block(const Block& other) {
  reserve(other.size_);
  if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
  size_ = other.size_;
}

template <class T>
Block<T>::~Block() {
  std::free(data_);
}

template <class T>
void Block<T>::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  void* grown = std::realloc(data_, capacity * sizeof(T));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<T*>(grown);
  capacity_ = capacity;
  base::AdviseHugePages(data_, capacity_ * sizeof(T));
}

template <class T>
void Block<T>::resize(std::size_t size) {
  if (size > capacity_) reserve(std::max(size, 2 * capacity_));
  size_ = size;
}

template <class T>
void Block<T>::shrinkToFit() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (void* shrunk = std::realloc(data_, size_ * sizeof(T))) {
    data_ = static_cast<T*>(shrunk);
    capacity_ = size_;
  }
}

template <class T>
bool Block<T>::operator==(const Block& other) const {
  return size_ == other.size_ &&
         (size_ == 0 || std::memcmp(data_, other.data_, size_ * sizeof(T)) == 0);
}

template class Block<ByteRows::Cell>;
template class Block<std::int64_t>;

}  // namespace detail

ByteRows::ByteRows(const Rows& rows) {
  std::size_t cells = 0;
  for (const auto& r : rows) cells += r.size();
  Reserve(static_cast<std::int64_t>(cells), static_cast<std::int64_t>(rows.size()));
  for (const auto& r : rows) {
    Cell* out = AddRow(static_cast<std::int64_t>(r.size()));
    for (std::int64_t value : r) *out++ = static_cast<Cell>(value);
  }
}

ByteRows::Cell* ByteRows::AddRow(std::int64_t count) {
  const std::size_t begin = cells_.size();
  const std::size_t rows = ends_.size();
  cells_.resize(begin + static_cast<std::size_t>(count));
  try {
    ends_.resize(rows + 1);
  } catch (const std::bad_alloc&) {
    cells_.resize(begin);  // the rows stay as they were
    throw;
  }
  ends_.data()[rows] = static_cast<std::int64_t>(cells_.size());
  return cells_.data() + begin;
}

void ByteRows::ShrinkToFit() {
  cells_.shrinkToFit();
  ends_.shrinkToFit();
}

void ByteRows::Reserve(std::int64_t cells, std::int64_t rows) {
  try {
    cells_.reserve(static_cast<std::size_t>(cells));
    ends_.reserve(static_cast<std::size_t>(rows));
  } catch (const std::exception&) {
    // Only an estimate was refused (no memory, or more than a vector holds): the rows still
    // grow as they come.
  }
}

void ByteRows::clear() {
  cells_ = {};
  ends_ = {};
}

std::int64_t ByteRows::Bytes() const {
  return static_cast<std::int64_t>(sizeof(ByteRows) + cells_.capacity() * sizeof(Cell) +
                                   ends_.capacity() * sizeof(std::int64_t));
}

Rows ByteRows::ToRows() const {
  Rows rows;
  rows.reserve(ends_.size());
  for (std::int64_t y = 0; y < rowCount(); ++y) {
    const Row r = row(y);
    rows.emplace_back(r.begin(), r.end());
  }
  return rows;
}

bool operator==(const ByteRows& a, const Rows& b) {
  if (a.rowCount() != static_cast<std::int64_t>(b.size())) return false;
  for (std::int64_t y = 0; y < a.rowCount(); ++y) {
    const ByteRows::Row r = a.row(y);
    const auto& other = b[static_cast<std::size_t>(y)];
    if (r.count != static_cast<std::int64_t>(other.size())) return false;
    for (std::int64_t x = 0; x < r.count; ++x) {
      if (r.cells[x] != other[static_cast<std::size_t>(x)]) return false;
    }
  }
  return true;
}

void PrintTo(const ByteRows& rows, std::ostream* os) {
  *os << "{";
  for (std::int64_t y = 0; y < rows.rowCount(); ++y) {
    *os << (y == 0 ? "{" : ", {");
    const ByteRows::Row r = rows.row(y);
    for (std::int64_t x = 0; x < r.count; ++x) *os << (x == 0 ? "" : ", ") << int{r.cells[x]};
    *os << "}";
  }
  *os << "}";
}

}  // namespace qtree::quadtree
