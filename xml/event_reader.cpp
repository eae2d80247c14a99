#include "xml/event_reader.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace xml {
namespace {

// An entity declaration makes libxml2 build a stand-in document to hold it,
// which it frees itself only when the parse reaches the end of the document.
struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const {
        xmlFreeDoc(context->myDoc);
        xmlFreeParserCtxt(context);
    }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

std::string_view view(const xmlChar* s) {
    return s == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(s));
}

class EventSource {
  public:
    explicit EventSource(XmlEventHandler& handler) : handler_(handler) {}

    static void on_start(void* self, const xmlChar* local, const xmlChar* prefix,
                         const xmlChar* uri, int /*namespace_count*/,
                         const xmlChar** /*namespaces*/, int attribute_count,
                         int /*defaulted_count*/, const xmlChar** attributes) {
        static_cast<EventSource*>(self)->start(local, prefix, uri, attribute_count, attributes);
    }

    static void on_end(void* self, const xmlChar* local, const xmlChar* prefix,
                       const xmlChar* uri) {
        auto& source = *static_cast<EventSource*>(self);
        source.handler_.end_element(source.name(local, prefix, uri));
    }

    static void on_text(void* self, const xmlChar* text, int length) {
        static_cast<EventSource*>(self)->handler_.text(std::string_view(
            reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }

    // The input stage leaves only the five predefined entities; nothing else
    // may ever be resolved, whatever a document declares.
    static xmlEntityPtr on_entity(void* /*self*/, const xmlChar* name) {
        return xmlGetPredefinedEntity(name);
    }

  private:
    // libxml2 interns names in its dictionary, so the same address comes
    // back as the same pointer within one parse.
    static XmlName name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
        return {view(local), view(prefix), view(uri)};
    }

    void start(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int attribute_count,
               const xmlChar** attributes) {
        attributes_.clear();
        values_.clear();
        for (int i = 0; i < attribute_count; ++i) {
            const xmlChar** a = attributes + 5 * i;
            std::string_view value(reinterpret_cast<const char*>(a[3]),
                                   static_cast<std::size_t>(a[4] - a[3]));
            // Without entity substitution libxml2 hands '&' in attribute
            // values on as "&#38;" (to be re-parsed by its tree builder).
            if (value.find("&#38;") != std::string_view::npos) {
                auto& fixed = *values_.emplace_back(std::make_unique<std::string>());
                for (std::size_t at = 0;;) {
                    const std::size_t hit = value.find("&#38;", at);
                    fixed.append(value.substr(at, hit == std::string_view::npos ? hit : hit - at));
                    if (hit == std::string_view::npos) {
                        break;
                    }
                    fixed += '&';
                    at = hit + 5;
                }
                value = fixed;
            }
            attributes_.push_back({name(a[0], a[1], a[2]), value});
        }
        handler_.start_element(name(local, prefix, uri), attributes_);
    }

    XmlEventHandler& handler_;
    std::vector<XmlAttribute> attributes_;
    std::vector<std::unique_ptr<std::string>> values_;
};

void init_libxml2_once() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

}  // namespace

void read_xml_events(std::string_view document, XmlEventHandler& handler) {
    if (document.empty() || document.size() > static_cast<std::size_t>(INT_MAX)) {
        return;
    }
    init_libxml2_once();
    ParserContext context(
        xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size())));
    if (!context) {
        return;
    }
    EventSource source(handler);
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &EventSource::on_start;
    sax.endElementNs = &EventSource::on_end;
    sax.characters = &EventSource::on_text;
    sax.cdataBlock = &EventSource::on_text;
    sax.ignorableWhitespace = &EventSource::on_text;
    sax.getEntity = &EventSource::on_entity;
    // The context owns a handler block of its own; filling it in place
    // avoids swapping out memory that libxml2 frees.
    *context->sax = sax;
    context->userData = &source;
    xmlCtxtUseOptions(context.get(), XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                         XML_PARSE_NOWARNING);
    xmlParseDocument(context.get());
}

}  // namespace xml
