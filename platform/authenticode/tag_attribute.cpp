#include "platform/authenticode/tag_attribute.h"

#include <algorithm>

#include "base/attribution_text.h"
#include "base/unicode.h"
#include "platform/authenticode/der_element.h"

namespace vexu::platform::signature {
namespace {

using Der = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// The tag's attribute type, 2.25.93270155245387094999951646717201520158, as a DER element: an object identifier
// made from a UUID (ITU-T X.667), which is ours without registration and takes no one else's arc.
constexpr std::uint8_t kTagType[] = {0x06, 0x14, 0x69, 0x81, 0x8C, 0xAB, 0x96, 0xEC, 0xB1, 0xD3, 0xDA,
                                     0xA3, 0xAB, 0x98, 0xC4, 0xC4, 0xE2, 0xCD, 0x9B, 0xCA, 0xAC, 0x1E};
// PKCS #7 signed data, 1.2.840.113549.1.7.2.
constexpr std::uint8_t kSignedDataType[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kContext0 = 0xA0;  // [0], constructed: the signed data inside its ContentInfo
constexpr std::uint8_t kContext1 = 0xA1;  // [1], constructed: a signer's unauthenticated attributes

constexpr const char* kNotSignedData = "it is not DER-encoded PKCS #7 signed data";

using Element = DerElement;

// The elements that `parent`'s content holds, which must fill it exactly, when there are at most `most` of them:
// a hostile signature of many small elements takes no more memory than a well-formed one.
std::optional<std::vector<Element>> children_of(Der der, const Element& parent, std::size_t most) {
    std::vector<Element> children;
    for (std::size_t at = parent.content; at < parent.end;) {
        auto child = der_element_at(der, at, parent.end);
        if (!child || children.size() == most) return std::nullopt;
        children.push_back(*child);
        at = child->end;
    }
    return children;
}

bool element_is(Der der, const Element& element, Der expected) {
    return std::equal(der.begin() + std::ptrdiff_t(element.start), der.begin() + std::ptrdiff_t(element.end),
                      expected.begin(), expected.end());
}

Der bytes_of(Der der, std::size_t begin, std::size_t end) { return der.subspan(begin, end - begin); }

void append(Bytes& out, Der bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A DER element of `tag` around `content`, its length in the shortest form.
Bytes element_of(std::uint8_t tag, Der content) {
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(std::uint8_t(content.size()));
    } else {
        std::uint8_t length[sizeof(std::size_t)];
        std::size_t count = 0;
        for (std::size_t rest = content.size(); rest != 0; rest >>= 8) length[count++] = std::uint8_t(rest);
        out.push_back(std::uint8_t(0x80 | count));
        while (count != 0) out.push_back(length[--count]);
    }
    append(out, content);
    return out;
}

// Where a signature keeps its tag.
struct TagPlace {
    // The ContentInfo, its [0], the SignedData, the SET of signers and the one signer, from the outside in.
    std::vector<Element> containers;
    // The signer's unauthenticated attributes, its last element, when it has any.
    std::optional<Element> unsigned_attributes;
    // The tag among them.
    std::optional<Element> tag;
};

// Walks down to the signer, reading only the elements on the way and stepping over the others (the signed content,
// the certificates), and finds the tag among the signer's unauthenticated attributes.
Result<TagPlace> locate_tag(Der der) {
    const Error damaged = make_error(kNotSignedData);
    auto content_info = der_element_at(der, 0, der.size());
    auto top = content_info && content_info->tag == kSequence ? children_of(der, *content_info, 2) : std::nullopt;
    if (!top || top->size() != 2 || !element_is(der, (*top)[0], kSignedDataType) || (*top)[1].tag != kContext0)
        return damaged;
    auto inside = children_of(der, (*top)[1], 1);
    if (!inside || inside->size() != 1 || inside->front().tag != kSequence) return damaged;
    const Element signed_data = inside->front();
    // The version, the digest algorithms, the signed content, the certificates and the CRLs when there are any, and
    // last the signers.
    auto fields = children_of(der, signed_data, 6);
    if (!fields || fields->size() < 4 || fields->front().tag != kInteger || fields->back().tag != kSet) return damaged;
    const Element signers = fields->back();
    // Signing tools nest further signatures inside the first signer's attributes; a few signers side by side are
    // still told apart from damage.
    auto signer_list = children_of(der, signers, 16);
    if (!signer_list) return damaged;
    if (signer_list->size() != 1) return make_error("it must have exactly one signer");
    const Element signer = signer_list->front();

    TagPlace place;
    place.containers = {*content_info, (*top)[1], signed_data, signers, signer};
    // The version, the certificate's issuer and serial, the digest algorithm, the authenticated attributes, the
    // signature's algorithm and value, and last the unauthenticated attributes when there are any.
    auto signer_fields = signer.tag == kSequence ? children_of(der, signer, 7) : std::nullopt;
    if (!signer_fields || signer_fields->size() < 5 || signer_fields->front().tag != kInteger) return damaged;
    if (signer_fields->back().tag != kContext1) return place;
    place.unsigned_attributes = signer_fields->back();
    for (std::size_t at = place.unsigned_attributes->content; at < place.unsigned_attributes->end;) {
        // Each is a SEQUENCE of its type and the SET of its values.
        auto attribute = der_element_at(der, at, place.unsigned_attributes->end);
        auto parts = attribute && attribute->tag == kSequence ? children_of(der, *attribute, 2) : std::nullopt;
        if (!parts || parts->size() != 2 || (*parts)[1].tag != kSet) return damaged;
        at = attribute->end;
        if (!element_is(der, (*parts)[0], kTagType)) continue;
        if (place.tag) return make_error("it carries more than one tag");
        place.tag = attribute;
    }
    return place;
}

}  // namespace

std::optional<std::string> find_tag(std::span<const std::uint8_t> signature) {
    auto place = locate_tag(signature);
    if (!place || !place->tag) return std::nullopt;
    auto parts = children_of(signature, *place->tag, 2);
    auto values = parts ? children_of(signature, (*parts)[1], 1) : std::nullopt;
    if (!values || values->size() != 1 || values->front().tag != kUtf8String) return std::nullopt;
    const Der text = bytes_of(signature, values->front().content, values->front().end);
    if (text.size() > kAttributionSlotSize) return std::nullopt;
    std::string result(text.begin(), text.end());
    if (!is_valid_utf8(result)) return std::nullopt;
    return result;
}

Result<std::vector<std::uint8_t>> with_tag_value(std::span<const std::uint8_t> signature,
                                                 std::optional<std::span<const std::uint8_t>> value) {
    const TagPlace place = VEXU_TRY(locate_tag(signature));

    // What changes first is the signer's last part: its unauthenticated attributes are replaced whole, or new ones
    // go after its signature value.
    std::size_t from = place.containers.back().end;
    std::size_t to = from;
    Bytes attributes;
    if (const auto& old = place.unsigned_attributes) {
        from = old->start;
        to = old->end;
        const std::size_t tag_start = place.tag ? place.tag->start : old->end;
        const std::size_t tag_end = place.tag ? place.tag->end : old->end;
        append(attributes, bytes_of(signature, old->content, tag_start));
        append(attributes, bytes_of(signature, tag_end, old->end));
    }
    if (value) {
        Bytes attribute(std::begin(kTagType), std::end(kTagType));
        append(attribute, element_of(kSet, *value));
        append(attributes, element_of(kSequence, attribute));
    }
    // A signer with no unauthenticated attribute left has none, rather than an empty set, as signing tools make it.
    Bytes changed = attributes.empty() ? Bytes{} : element_of(kContext1, attributes);

    // Each container around the change gets its new length, and keeps the rest of its content as it was.
    for (auto container = place.containers.rbegin(); container != place.containers.rend(); ++container) {
        Bytes content;
        append(content, bytes_of(signature, container->content, from));
        append(content, changed);
        append(content, bytes_of(signature, to, container->end));
        changed = element_of(container->tag, content);
        from = container->start;
        to = container->end;
    }
    return changed;
}

std::vector<std::uint8_t> utf8_string_element(std::string_view text) {
    return element_of(kUtf8String, Der(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vexu::platform::signature
