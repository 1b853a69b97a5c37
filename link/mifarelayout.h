// Where the blocks of a Mifare Classic card lie: a 1K card has 16 sectors of
// 4 blocks (blocks 00 to 3F), a 4K card 32 sectors of 4 blocks, then 8 of 16
// (blocks 00 to FF). The last block of a sector is its trailer (key A, access
// bits, key B). Shared by the virtual reader's card and rfidctl's dumps.
#pragma once

namespace rfid::mifare {

constexpr int kBlockBytes = 16;
constexpr int kKeyBytes = 6;
// The read and write commands take 1 to 4 blocks.
constexpr int kMaxBlocksPerCommand = 4;

constexpr int sectorCount(bool fourK) {
    return fourK ? 40 : 16;
}
constexpr int blockCount(bool fourK) {
    return fourK ? 256 : 64;
}
constexpr int sectorOf(int block) {
    return block < 128 ? block / 4 : 32 + (block - 128) / 16;
}
constexpr int firstBlock(int sector) {
    return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16;
}
constexpr int blocksIn(int sector) {
    return sector < 32 ? 4 : 16;
}
constexpr int trailerOf(int sector) {
    return firstBlock(sector) + blocksIn(sector) - 1;
}
constexpr bool isTrailer(int block) {
    return trailerOf(sectorOf(block)) == block;
}

} // namespace rfid::mifare
