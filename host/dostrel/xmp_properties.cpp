/*
 * Turns expat's callbacks into sink calls, one for each simple property of an XMP packet. Start
 * gives each open element a role that depends on its parent's role and pushes it on stack_; Text
 * adds characters only where the top role allows it; End pops the role and reports a finished
 * property. A single property_ is enough, because an element nested in a property changes that
 * property's flags instead of beginning another. Once ended_ is set, Feed and the element and text
 * handlers do nothing more.
 */
#include "host/dostrel/xmp_properties.h"

#include "host/dostrel/xmp_reader.h"

namespace {

constexpr char kNameSeparator = '\x01';  // cannot occur in XML 1.0 names or URIs
constexpr std::string_view kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";

// An expat name with namespace triplets: "uri\1local\1prefix", "uri\1local" or "local".
struct SplitName {
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
};

// The parts are views into `name` and live no longer than expat's string. "u\1title\1dc" gives uri
// "u", local "title" and prefix "dc"; a name without a separator is all local.
SplitName Split(const char* name) {
    std::string_view all(name);
    SplitName out;
    size_t a = all.find(kNameSeparator);
    if (a == std::string_view::npos) {
        out.local = all;
        return out;
    }
    out.uri = all.substr(0, a);
    std::string_view rest = all.substr(a + 1);
    size_t b = rest.find(kNameSeparator);
    // With no second separator `b` is npos, and substr then takes the whole rest.
    out.local = rest.substr(0, b);
    if (b != std::string_view::npos) out.prefix = rest.substr(b + 1);
    return out;
}

bool IsRdf(const SplitName& n, std::string_view local) { return n.uri == kRdfUri && n.local == local; }
bool IsContainer(const SplitName& n) { return IsRdf(n, "Alt") || IsRdf(n, "Seq") || IsRdf(n, "Bag"); }

}  // namespace

XmpPropertyParser::XmpPropertyParser(Sink sink, void* context) : sink_(sink), context_(context) {
    parser_ = XML_ParserCreateNS(nullptr, kNameSeparator);
    // With ended_ set, Feed returns before it could use the null parser.
    if (!parser_) {
        ended_ = true;
        return;
    }
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    // The handlers get this pointer back as `self`, so the object must stay where it is while it
    // parses.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    // No document type, hence no entity declarations to expand and nothing external.
    XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
    XML_SetEntityDeclHandler(parser_, OnEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmpPropertyParser::~XmpPropertyParser() {
    if (parser_) XML_ParserFree(parser_);
}

bool XmpPropertyParser::Feed(const char* bytes, size_t count, bool last) {
    if (ended_) return false;
    // The limit also keeps the cast to int below exact.
    if (count > kXmpMaxPacketBytes) {
        Stop();
        return false;
    }
    // The sink runs inside this call. A handler that called Stop makes XML_Parse return an error,
    // so a refused construct and malformed XML end the same way.
    if (XML_Parse(parser_, bytes, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        ended_ = true;
    return !ended_;
}

// expat may still deliver a few callbacks after XML_StopParser, such as the end of an empty
// element, which is why Start, End and Text test ended_. A repeated call returns at once.
void XmpPropertyParser::Stop() {
    if (ended_) return;
    ended_ = true;
    XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL XmpPropertyParser::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmpPropertyParser*>(self)->Start(name, attributes);
}
void XMLCALL XmpPropertyParser::OnEnd(void* self, const XML_Char*) { static_cast<XmpPropertyParser*>(self)->End(); }
void XMLCALL XmpPropertyParser::OnText(void* self, const XML_Char* text, int length) {
    if (length > 0) static_cast<XmpPropertyParser*>(self)->Text(text, static_cast<size_t>(length));
}
void XMLCALL XmpPropertyParser::OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmpPropertyParser*>(self)->Stop();
}
void XMLCALL XmpPropertyParser::OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                         const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmpPropertyParser*>(self)->Stop();
}

bool XmpPropertyParser::SetName(std::string* out, const char* expatName) {
    SplitName n = Split(expatName);
    // The length includes the colon: "dc" and "title" count as 2 + 1 + 5 = 8.
    if (n.prefix.size() + 1 + n.local.size() > kXmpMaxValueBytes) {
        Stop();
        return false;
    }
    out->clear();
    if (!n.prefix.empty()) {
        out->append(n.prefix);
        out->push_back(':');
    }
    out->append(n.local);
    return true;
}

void XmpPropertyParser::ReportAttributes(const char** attributes) {
    // expat passes names and values alternately, with a null after the last pair.
    for (const char** a = attributes; a[0] && a[1]; a += 2) {
        SplitName n = Split(a[0]);
        // rdf:about and the like, xml:lang, and unqualified attributes are not properties.
        if (n.uri.empty() || n.uri == kRdfUri || n.uri == kXmlUri) continue;
        std::string_view value(a[1]);
        if (value.size() > kXmpMaxValueBytes || !SetName(&scratchName_, a[0])) {
            Stop();
            return;
        }
        // The name is a view of scratchName_, which the next attribute overwrites, so the sink
        // must use or copy it before returning.
        sink_(context_, scratchName_, value);
    }
}

// Starts property_ afresh from the start tag. The flags set here decide whether later text and
// children count; if a limit is hit, Start sees ended_ and pushes no role.
void XmpPropertyParser::BeginProperty(const char* name, const char** attributes) {
    property_ = Property{};
    if (!SetName(&property_.name, name)) return;
    for (const char** a = attributes; a[0] && a[1]; a += 2) {
        SplitName n = Split(a[0]);
        if (n.uri == kXmlUri) continue;
        if (IsRdf(n, "resource")) {
            std::string_view value(a[1]);
            if (value.size() > kXmpMaxValueBytes) {
                Stop();
                return;
            }
            // From here on the value is fixed: Text skips the element's characters, and a child
            // element makes the property structured.
            property_.value.assign(value);
            property_.fromResource = true;
        } else if (!(IsRdf(n, "datatype") || IsRdf(n, "ID"))) {
            property_.structured = true;  // parseType, nodeID, or fields in attribute form
        }
    }
}

void XmpPropertyParser::Start(const char* name, const char** attributes) {
    if (ended_) return;
    // 256 elements may be open at once; the start of a 257th ends the parse.
    if (stack_.size() >= kXmpMaxDepth) {
        Stop();
        return;
    }
    const Role parent = stack_.empty() ? Role::Outside : stack_.back();
    const SplitName n = Split(name);
    Role role = Role::Ignored;
    switch (parent) {
        case Role::Outside:
            // Elements around rdf:RDF stay Outside, so wrappers of any name are passed through
            // until it appears.
            role = IsRdf(n, "RDF") ? Role::Rdf : Role::Outside;
            break;
        case Role::Rdf:
            if (IsRdf(n, "Description")) {
                role = Role::Description;
                ReportAttributes(attributes);
            }
            break;
        case Role::Description:
            role = Role::Property;
            BeginProperty(name, attributes);
            break;
        case Role::Property:
            // Only the first container in a plain property is entered. A second one, or any other
            // child, marks the property structured, and End then drops it.
            if (!property_.structured && !property_.sawContainer && !property_.fromResource && IsContainer(n)) {
                role = Role::Container;
                property_.sawContainer = true;
                property_.value.clear();  // only layout space came before it
            } else {
                property_.structured = true;
            }
            break;
        case Role::Container:
            // Only the first item is read: a Seq of "red" and "green" reports "red", since the
            // second li keeps the role Ignored and so do its descendants.
            if (IsRdf(n, "li") && !property_.sawItem) {
                role = Role::Item;
                property_.sawItem = true;
                for (const char** a = attributes; a[0] && a[1]; a += 2) {
                    SplitName an = Split(a[0]);
                    if (an.uri == kXmlUri) continue;
                    if (IsRdf(an, "resource") && std::string_view(a[1]).size() <= kXmpMaxValueBytes) {
                        property_.value.assign(a[1]);
                        property_.fromResource = true;
                    } else if (!(IsRdf(an, "datatype") || IsRdf(an, "ID"))) {
                        property_.structured = true;
                    }
                }
            }
            break;
        case Role::Item:
            property_.structured = true;
            break;
        case Role::Ignored:
            break;
    }
    // Ignored elements are pushed too, so that each End pops the role of its own element.
    if (!ended_) stack_.push_back(role);
}

void XmpPropertyParser::End() {
    if (ended_ || stack_.empty()) return;
    const Role role = stack_.back();
    stack_.pop_back();
    if (role != Role::Property) return;
    const Property& p = property_;
    // An element without text is reported with an empty value, but a container without an item is
    // not reported.
    if (!p.structured && (!p.sawContainer || p.sawItem)) sink_(context_, p.name, p.value);
    property_ = Property{};
}

void XmpPropertyParser::Text(const char* text, size_t length) {
    if (ended_ || stack_.empty()) return;
    const Role role = stack_.back();
    // Text directly in the property counts until a container opens; after that only the item's
    // text does, which leaves out the layout space around the container and its items.
    const bool simpleText = role == Role::Property && !property_.sawContainer;
    if (!(simpleText || role == Role::Item) || property_.structured || property_.fromResource) return;
    // expat may split one run of text over several calls, so the limit applies to the sum: 65000
    // bytes held and 600 more make 65600, over 65536, and end the parse.
    if (property_.value.size() + length > kXmpMaxValueBytes) {
        Stop();
        return;
    }
    property_.value.append(text, length);
}
