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

// The access bits, bytes 6 to 8 of a trailer: C1, C2 and C3 of the sector's
// four block groups (bit n for group n, bit 3 the trailer itself), each kept
// twice, once inverted. Whether every copy matches its inverted one.
constexpr bool accessBitsMatch(unsigned char byte6, unsigned char byte7, unsigned char byte8) {
    const int c1 = byte7 >> 4, c2 = byte8 & 0x0F, c3 = byte8 >> 4;
    const int notC1 = byte6 & 0x0F, notC2 = byte6 >> 4, notC3 = byte7 & 0x0F;
    return (c1 ^ notC1) == 0x0F && (c2 ^ notC2) == 0x0F && (c3 ^ notC3) == 0x0F;
}
// The trailer's own condition C1 C2 C3 (bit 3 of each) as 0b000 to 0b111.
constexpr int trailerCondition(unsigned char byte7, unsigned char byte8) {
    return ((byte7 >> 7) & 1) << 2 | ((byte8 >> 3) & 1) << 1 | ((byte8 >> 7) & 1);
}

// Key B of a trailer reads as it is (with key A) when the access bits match
// their inverted copies and give the trailer condition 000, 010 or 001; a
// card shows zeros there otherwise.
constexpr bool keyBReadable(unsigned char byte6, unsigned char byte7, unsigned char byte8) {
    if (!accessBitsMatch(byte6, byte7, byte8))
        return false;
    const int condition = trailerCondition(byte7, byte8);
    return condition == 0b000 || condition == 0b010 || condition == 0b001;
}

} // namespace rfid::mifare
