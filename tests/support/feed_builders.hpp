// Feed documents built in tests, small enough to read in the test itself.
#pragma once

#include <string>

namespace test_support {

// An RSS 2.0 document with `entries` items; item i is titled
// "<title> item <i>" and links to http://example.org/<title>/<i>.
inline std::string rss(const std::string& title, const std::string& description, int entries,
                       const std::string& image_xml = "", const std::string& item_extra = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
    xml += "<title>" + title + "</title><description>" + description + "</description>";
    xml += image_xml;
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        xml += "<item><title>" + title + " item " + n + "</title><link>http://example.org/" +
               title + "/" + n + "</link><description>Summary " + n + "</description>" +
               item_extra + "</item>";
    }
    return xml + "</channel></rss>";
}

// One RSS item; its link is unique per title length.
inline std::string item(const std::string& title, const std::string& summary,
                        const std::string& extra = "") {
    return "<item><title>" + title + "</title><link>http://example.org/" +
           std::to_string(title.size()) + "</link><description>" + summary + "</description>" +
           extra + "</item>";
}

// An RSS 2.0 document around `items` as written.
inline std::string channel(const std::string& title, const std::string& description,
                           const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>" +
           title + "</title><description>" + description + "</description>" + items +
           "</channel></rss>";
}

inline std::string enclosure(const std::string& url, const std::string& type = "image/png") {
    return "<enclosure url=\"" + url + "\" type=\"" + type + "\" length=\"1\"/>";
}

}  // namespace test_support
