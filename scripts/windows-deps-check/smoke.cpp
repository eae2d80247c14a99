// Links every cross-built dependency and runs it once under Wine: a Tk window
// titled "smoke" that maps and closes after a second, and a call into each
// library. Exits non-zero with a line on standard error at the first failure.
#define NOMINMAX  // windows.h would otherwise break std::min and numeric_limits::max
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libxml/parser.h>
#include <png.h>
#include <re2/re2.h>
#include <tcl.h>
#include <tiffio.h>
#include <tk.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

namespace {

int fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "smoke: %s: %s\n", what, detail.c_str());
    return 1;
}

// Tcl's script library ships as lib/tcl8.6 beside the program's bin/.
std::string tcl_library() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    auto dir = std::filesystem::path(exe).parent_path().parent_path() / "lib" / "tcl8.6";
    auto utf8 = dir.generic_u8string();
    return {utf8.begin(), utf8.end()};
}

int run_tk(const char* argv0) {
    Tcl_FindExecutable(argv0);
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_SetVar(interp, "tcl_library", tcl_library().c_str(), TCL_GLOBAL_ONLY);
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK)
        return fail("Tcl/Tk init", Tcl_GetStringResult(interp));
    const char* script =
        "wm title . smoke; update; set mapped [winfo ismapped .];"
        "after 1000 {set done 1}; vwait done; destroy .; set mapped";
    if (Tcl_Eval(interp, script) != TCL_OK)
        return fail("Tk", Tcl_GetStringResult(interp));
    if (std::string(Tcl_GetStringResult(interp)) != "1")
        return fail("Tk", "window not mapped");
    std::printf("Tcl/Tk %s: window \"smoke\" mapped\n",
                Tcl_GetVar(interp, "tk_patchLevel", TCL_GLOBAL_ONLY));
    Tcl_DeleteInterp(interp);
    return 0;
}

}  // namespace

int main(int, char** argv) {
    if (run_tk(argv[0]) != 0)
        return 1;

    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    if (!curl->ssl_version || std::string(curl->ssl_version).find("Schannel") == std::string::npos)
        return fail("libcurl", "TLS back end is not Schannel");
    std::printf("libcurl %s, %s\n", curl->version, curl->ssl_version);

    LIBXML_TEST_VERSION
    const char feed[] = "<rss version=\"2.0\"><channel/></rss>";
    xmlDocPtr doc = xmlReadMemory(feed, sizeof feed - 1, nullptr, nullptr, XML_PARSE_NONET);
    if (!doc ||
        std::string(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name)) != "rss")
        return fail("libxml2", "cannot parse a document");
    xmlFreeDoc(doc);
    std::printf("libxml2 %s\n", xmlParserVersion);

    std::string user;
    if (!RE2::PartialMatch("mailto:someone@example.org", "mailto:(\\w+)@", &user) ||
        user != "someone")
        return fail("RE2", "no match");

    jpeg_decompress_struct jpeg{};
    jpeg_error_mgr jerr{};
    jpeg.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&jpeg);  // checks the struct size against the DLL's
    jpeg_destroy_decompress(&jpeg);

    std::printf("zlib %s, libjpeg %d, libpng %u, giflib %d.%d (%s), libwebp %x, demux %x\n%s\n",
                zlibVersion(), JPEG_LIB_VERSION, png_access_version_number(), GIFLIB_MAJOR,
                GIFLIB_MINOR, GifErrorString(D_GIF_ERR_NOT_GIF_FILE),
                static_cast<unsigned>(WebPGetDecoderVersion()),
                static_cast<unsigned>(WebPGetDemuxVersion()), TIFFGetVersion());
    curl_global_cleanup();
    return 0;
}
