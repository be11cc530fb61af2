#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "base/result.h"

namespace vexu::platform {

// The roots a signer's chain may end in: the system's own and extra anchors. Where this program reads the system's
// itself (Linux; some 30 ms), a caller reads them once, ahead of its checks, and shares them among those. On Windows
// the system's trust verification keeps its roots, and only the extra anchors are held here.
class TrustedRoots;

// Reads the system's roots where this program judges chains itself, and `extra_anchors_pem` (certificates as PEM
// text; may be empty). Blocking.
std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem);

// What a program file's code signature must satisfy besides being intact.
struct CodeSignatureExpectation {
    // The signer certificate's subject organisation or common name must equal this text exactly.
    std::string_view publisher;
    // Never null.
    std::shared_ptr<const TrustedRoots> roots;
};

// Why a file failed the check. Every rejection's text starts with the fixed phrase of its reason.
enum class SignatureProblem {
    Unreadable,         // "failed to read `P`: ..."
    NotWindowsProgram,  // "`P` is not a Windows program"
    Malformed,          // "`P` is a damaged Windows program: ..."
    NotSigned,          // "`P` is not signed"
    Mismatch,           // "the signature of `P` does not match the file: ..."
    Untrusted,          // "the signer of `P` is not trusted: ..."
    WrongPublisher,     // "`P` is signed by "X", not by the expected publisher "Y""
};

// A rejection before it is given the file's name; `detail` completes the reason's text.
struct SignatureRejection {
    SignatureProblem problem;
    std::string detail;
};

// The text the page sees for a rejection of the file at `path`.
std::string signature_rejection_text(const std::filesystem::path& path, const SignatureRejection& rejection);

// Succeeds only when `path` is a Windows program with a valid code signature over exactly its contents, from a
// certificate for code signing that chains to a trusted root, issued to the expected publisher. Otherwise the
// error's text names the reason (see SignatureProblem). Blocking: it reads the whole file. A symbolic link is not
// followed. Gives the identity of the file as it was read, so that a later start can tell it is still that file.
Result<FileIdentity> verify_code_signature(const std::filesystem::path& path,
                                           const CodeSignatureExpectation& expectation);

}  // namespace vexu::platform
