// The C entry points, for C callers and bindings from other languages.
#include <slotpack/slotpack.h>

#include <slotpack/block.h>

extern "C" {

uint32_t slotpack_compress_block(const void* source, void* destination, uint32_t size,
                                 void* scratch) {
    return slotpack::compress_block(source, destination, size, scratch);
}

uint32_t slotpack_decompress_block(const void* block, void* destination, void* scratch) {
    return slotpack::decompress_block(block, destination, scratch);
}

int64_t slotpack_decompress_block_checked(const void* block, size_t block_size, void* destination,
                                          size_t capacity, void* scratch) {
    return slotpack::decompress_block_checked(block, block_size, destination, capacity, scratch);
}

uint32_t slotpack_block_compressed_size(const void* block) {
    return slotpack::block_compressed_size(block);
}

uint32_t slotpack_block_decompressed_size(const void* block) {
    return slotpack::block_decompressed_size(block);
}

int32_t slotpack_block_setting(int32_t index) { return slotpack::block_setting(index); }
}
