// The renderer's asset readers' fuzz harness bodies, shared by the libFuzzer
// programs and the ordinary test run, which replays the seed corpora through
// them: arbitrary bytes read as a material body and as a static model (a file
// and a package chunk). No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EModelFuzzHarness {
    eModelFuzzMaterial = 0,      // the bytes are a ".mtb" body
    eModelFuzzSmbFile = 1,       // the bytes are a whole ".smb" file
    eModelFuzzSmbChunk = 2,      // the bytes are an "ssmf" chunk, then an "_smf" chunk
    eModelFuzzSkinnedPacket = 3, // the bytes are a skinned mesh, drawn when it loads
};

// 0 when every check held, else a number naming the broken one.
int runMaterialFuzzHarness(const uint8_t* data, size_t size);
int runModelFuzzHarness(int harness, const uint8_t* data, size_t size);

// Bodies written by the writer, the format's edge cases, and damaged copies.
std::vector<std::string> materialSeedCorpus();
// Writes the seeds as files dir/material/seed-<n>.
void writeMaterialSeedCorpus(const std::string& dir);
// Models written by the writer (animated, tagged, with collision parts and
// embedded materials), their edge cases, and damaged copies.
std::vector<std::string> modelSeedCorpus();
// Writes the seeds as files dir/smb_file/seed-<n> and dir/smb_chunk/seed-<n>.
void writeModelSeedCorpus(const std::string& dir);
// Skinned meshes (float and compressed output, 8- and 16-bit indices, one to
// four bones) and damaged copies.
std::vector<std::string> skinnedPacketSeedCorpus();
// Writes the seeds as files dir/skinned_packet/seed-<n>.
void writeSkinnedPacketSeedCorpus(const std::string& dir);

} // namespace testsupport
