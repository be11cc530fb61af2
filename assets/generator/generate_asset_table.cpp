// Compresses every file of a folder into a C++ source file holding the asset table: the constant map from each
// file's absolute path to its Brotli bytes, and the content-security-policy hashes of its scripts.
//
//   generate_asset_table FOLDER OUTPUT.cpp FUNCTION
//   generate_asset_table --file FILE OUTPUT.cpp HEADER QUALIFIED_FUNCTION
//
// FUNCTION names the function in vexu::assets that returns the table. The second form compresses one file that a
// program carries for itself: QUALIFIED_FUNCTION (namespace::name), which HEADER declares, returns it as a
// vexu::compressed::CompressedFile.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct File {
    std::string key;
    Bytes bytes;
};

bool read_file(const fs::path& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The strongest setting: the table is made once at build time and read at every start.
bool compress(const Bytes& bytes, Bytes& compressed) {
    compressed.resize(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               bytes.data(), &size, compressed.data()))
        return false;
    compressed.resize(size);
    return true;
}

std::string script_hash(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

// Every byte escaped, so no escape can run into the character after it.
void write_literal(std::ostream& out, const Bytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (bytes.empty()) out << "    \"\"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 40 == 0) out << (i ? "\"\n    \"" : "    \"");
        out << "\\x" << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
    }
    if (!bytes.empty()) out << '"';
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Written only when it changes, so an unchanged input does not recompile what includes it.
int write_if_changed(const fs::path& output, const std::string& text) {
    Bytes previous;
    if (fs::exists(output) && read_file(output, previous) && std::string(previous.begin(), previous.end()) == text)
        return 0;
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        std::cerr << "cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

int embed_one_file(const fs::path& input, const fs::path& output, const std::string& header,
                   const std::string& qualified_function) {
    const std::size_t split = qualified_function.rfind("::");
    if (split == std::string::npos) {
        std::cerr << "the function must be qualified by its namespace: " << qualified_function << "\n";
        return 2;
    }
    Bytes bytes, compressed;
    if (!fs::is_regular_file(input) || !read_file(input, bytes)) {
        std::cerr << "cannot read " << input << "\n";
        return 1;
    }
    if (!compress(bytes, compressed)) {
        std::cerr << "cannot compress " << input << "\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from " << input.filename().string() << " by generate_asset_table --file. Do not edit.\n"
        << "#include " << quoted(header) << "\n\nnamespace " << qualified_function.substr(0, split)
        << " {\nnamespace {\n\n// " << bytes.size() << " bytes, " << compressed.size()
        << " compressed\nconstexpr char kBrotli[] =\n";
    write_literal(out, compressed);
    out << ";\n\n}  // namespace\n\nconst compressed::CompressedFile& " << qualified_function.substr(split + 2)
        << "() {\n    static constexpr compressed::CompressedFile file{{kBrotli, sizeof kBrotli - 1}, " << bytes.size()
        << "};\n    return file;\n}\n\n}  // namespace " << qualified_function.substr(0, split) << "\n";
    return write_if_changed(output, out.str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--file") return embed_one_file(argv[2], argv[3], argv[4], argv[5]);
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " FOLDER OUTPUT.cpp FUNCTION\n"
                  << "       " << argv[0] << " --file FILE OUTPUT.cpp HEADER QUALIFIED_FUNCTION\n";
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path output = argv[2];
    const std::string function = argv[3];

    std::error_code error;
    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        File file{"/" + fs::relative(it->path(), folder).generic_string(), {}};
        if (!read_file(it->path(), file.bytes)) {
            std::cerr << "cannot read " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(file));
    }
    if (error) {
        std::cerr << "cannot list " << folder << ": " << error.message() << "\n";
        return 1;
    }
    // The table is searched by key, byte for byte.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    std::ostringstream out;
    out << "// Generated from the page's build output by generate_asset_table. Do not edit.\n"
           "#include \"assets/asset_table.h\"\n\nnamespace vexu::assets {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        Bytes compressed;
        if (!compress(files[i].bytes, compressed)) {
            std::cerr << "cannot compress " << files[i].key << "\n";
            return 1;
        }
        out << "// " << files[i].key << ": " << files[i].bytes.size() << " bytes, " << compressed.size()
            << " compressed\nconstexpr char kFile" << i << "[] =\n";
        write_literal(out, compressed);
        out << ";\n\n";
    }
    out << "constexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << quoted(files[i].key) << ", {kFile" << i << ", sizeof kFile" << i << " - 1}, "
            << files[i].bytes.size() << "},\n";
    if (files.empty()) out << "    {},\n";
    out << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
    std::size_t scripts = 0;
    for (const File& file : files) {
        if (!file.key.ends_with(".js")) continue;
        out << "    " << quoted(script_hash(file.bytes)) << ",\n";
        ++scripts;
    }
    if (scripts == 0) out << "    {},\n";
    out << "};\n\n}  // namespace\n\nconst AssetTable& " << function << "() {\n"
        << "    static constexpr AssetTable table{std::span(kEntries, " << files.size()
        << "), std::span(kScriptHashes, " << scripts << ")};\n    return table;\n}\n\n}  // namespace vexu::assets\n";

    return write_if_changed(output, out.str());
}
