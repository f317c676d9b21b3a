// Simple properties out of an XMP packet, fed in pieces through expat. The packet is
// untrusted: no DOCTYPE (so no entity declarations), names and values and nesting
// depth are capped, and any breach or XML error ends the parse for good.
#pragma once

#include <expat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class XmpPropertyParser {
public:
    using Sink = void (*)(void* context, std::string_view name, std::string_view value);

    XmpPropertyParser(Sink sink, void* context);
    ~XmpPropertyParser();
    XmpPropertyParser(const XmpPropertyParser&) = delete;
    XmpPropertyParser& operator=(const XmpPropertyParser&) = delete;

    // False once the parse has ended: bad XML, a refused construct or a limit reached.
    // Properties already passed to the sink stand.
    bool Feed(const char* bytes, size_t count, bool last);

private:
    enum class Role { Outside, Rdf, Description, Property, Container, Item, Ignored };

    struct Property {
        std::string name;
        std::string value;
        bool structured = false;    // a struct, literal or nested resource: not simple
        bool fromResource = false;  // value taken from rdf:resource
        bool sawContainer = false;
        bool sawItem = false;
    };

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* text, int length);
    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
    static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*);

    void Start(const char* name, const char** attributes);
    void End();
    void Text(const char* text, size_t length);
    void ReportAttributes(const char** attributes);
    void BeginProperty(const char* name, const char** attributes);
    void Stop();
    bool SetName(std::string* out, const char* expatName);

    XML_Parser parser_;
    Sink sink_;
    void* context_;
    bool ended_ = false;
    std::vector<Role> stack_;
    Property property_;
    std::string scratchName_;
};
