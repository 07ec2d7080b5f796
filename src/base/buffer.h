#pragma once

#include <osa.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kel {

/// An owned, zeroed array on the heap. It is empty, and false, when the allocation has failed.
template <class T = uint8_t>
class Buffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    constexpr Buffer() = default;
    explicit Buffer(size_t count)
    {
        if (count <= PTRDIFF_MAX / sizeof(T))
            data_ = static_cast<T*>(OSA_memUCallocAlign(count ? count * sizeof(T) : 1, 0));
        size_ = data_ ? count : 0;
    }
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer other) noexcept
    {
        swap(other);
        return *this;
    }
    ~Buffer() { OSA_memUFree(data_); }

    explicit operator bool() const { return data_ != nullptr; }
    T* data() const { return data_; }
    size_t size() const { return size_; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }
    T& operator[](size_t index) const { return data_[index]; }
    T& operator*() const { return *data_; }
    T* operator->() const { return data_; }

    /// Hands the memory to a C record. OSA_memUFree() frees it.
    T* release()
    {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }

private:
    void swap(Buffer& other)
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    T* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace kel
