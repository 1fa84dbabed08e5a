// The render code's operator new and delete: every block comes from the
// engine allocator. Built into the render drivers only.
#include <new>
#include "RenderDll/Common/RenderMath.h"

void* operator new(size_t size) { return RenderNew(size); }
void* operator new[](size_t size) { return RenderNew(size); }
void operator delete(void* block) noexcept { RenderDelete(block); }
void operator delete[](void* block) noexcept { RenderDelete(block); }
void operator delete(void* block, size_t) noexcept { RenderDelete(block); }
void operator delete[](void* block, size_t) noexcept { RenderDelete(block); }
