// Memory for pixel mode, taken from the system when the program starts but
// left untouched: its pages cost nothing until a pixel frame first writes
// them, so a run in text mode (or `--version`) never pays for them, and one
// in pixel mode allocates nothing once it runs. The pages read as zero.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <type_traits>

namespace term {

template <typename T>
class Reserved {
    static_assert(std::is_trivial_v<T>);

  public:
    explicit Reserved(size_t count) : count_(count) {
        void* at = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Without the mapping the reservation is empty, and whoever uses it
        // fails as when memory runs out.
        if (at == MAP_FAILED) {
            count_ = 0;
            return;
        }
        items_ = static_cast<T*>(at);
    }
    ~Reserved() {
        if (items_ != nullptr) munmap(items_, count_ * sizeof(T));
    }
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;

    T* data() { return items_; }
    const T* data() const { return items_; }
    size_t size() const { return count_; }

  private:
    T* items_ = nullptr;
    size_t count_;
};

}  // namespace term
