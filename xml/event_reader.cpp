#include "xml/event_reader.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "text/text_helpers.hpp"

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

// Case and scheme variants of these URIs all occur in real feeds.
std::string normalised_uri(std::string_view uri) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (uri.substr(0, scheme.size()) == scheme) {
            uri.remove_prefix(scheme.size());
            break;
        }
    }
    while (!uri.empty() && uri.back() == '/') {
        uri.remove_suffix(1);
    }
    std::string out(uri);
    for (char& c : out) {
        c = txt::ascii_lower(c);
    }
    return out;
}

XmlVocabulary vocabulary_of_uri(std::string_view uri) {
    struct Known {
        std::string_view uri;
        XmlVocabulary vocabulary;
    };
    static constexpr Known kKnown[] = {
        {"purl.org/rss/1.0", XmlVocabulary::Rss},
        {"my.netscape.com/rdf/simple/0.9", XmlVocabulary::Rss},
        {"backend.userland.com/rss2", XmlVocabulary::Rss},
        {"backend.userland.com/rss", XmlVocabulary::Rss},
        {"blogs.law.harvard.edu/tech/rss", XmlVocabulary::Rss},
        {"purl.org/net/rss1.1#", XmlVocabulary::Rss},
        {"www.w3.org/2005/atom", XmlVocabulary::Atom},
        {"purl.org/atom/ns#", XmlVocabulary::Atom},
        {"www.w3.org/1999/02/22-rdf-syntax-ns#", XmlVocabulary::Rdf},
        {"purl.org/dc/elements/1.1", XmlVocabulary::DublinCore},
        {"purl.org/dc/elements/1.0", XmlVocabulary::DublinCore},
        {"purl.org/dc/terms", XmlVocabulary::DublinCoreTerms},
        {"purl.org/rss/1.0/modules/content", XmlVocabulary::Content},
        {"www.itunes.com/dtds/podcast-1.0.dtd", XmlVocabulary::Itunes},
        {"search.yahoo.com/mrss", XmlVocabulary::Media},
        {"video.search.yahoo.com/mrss", XmlVocabulary::Media},
        {"www.w3.org/1999/xhtml", XmlVocabulary::Xhtml},
    };
    const std::string key = normalised_uri(uri);
    for (const Known& k : kKnown) {
        if (k.uri == key) {
            return k.vocabulary;
        }
    }
    return XmlVocabulary::Other;
}

// Feeds often use these prefixes without declaring them.
XmlVocabulary vocabulary_of_undeclared_prefix(std::string_view prefix) {
    struct Known {
        std::string_view prefix;
        XmlVocabulary vocabulary;
    };
    static constexpr Known kKnown[] = {
        {"atom", XmlVocabulary::Atom},       {"rdf", XmlVocabulary::Rdf},
        {"dc", XmlVocabulary::DublinCore},   {"dcterms", XmlVocabulary::DublinCoreTerms},
        {"content", XmlVocabulary::Content}, {"itunes", XmlVocabulary::Itunes},
        {"media", XmlVocabulary::Media},     {"xhtml", XmlVocabulary::Xhtml},
    };
    for (const Known& k : kKnown) {
        if (k.prefix == prefix) {
            return k.vocabulary;
        }
    }
    return XmlVocabulary::Other;
}

// Real feeds use a handful of namespaces; a document with thousands must
// not make every lookup slow.
constexpr std::size_t kUriCacheSize = 32;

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
    XmlName name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
        return {view(local), view(prefix), vocabulary(prefix, uri)};
    }

    XmlVocabulary vocabulary(const xmlChar* prefix, const xmlChar* uri) {
        if (uri == nullptr) {
            return prefix == nullptr ? XmlVocabulary::None
                                     : vocabulary_of_undeclared_prefix(view(prefix));
        }
        // libxml2 interns names in its dictionary, so the same URI comes back
        // as the same pointer within one parse.
        for (const auto& [known, vocabulary] : uri_cache_) {
            if (known == uri) {
                return vocabulary;
            }
        }
        const XmlVocabulary v = vocabulary_of_uri(view(uri));
        if (uri_cache_.size() < kUriCacheSize) {
            uri_cache_.emplace_back(uri, v);
        }
        return v;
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
    std::vector<std::pair<const xmlChar*, XmlVocabulary>> uri_cache_;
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
