// Thumbnails: chosen on the UI thread, loaded on one detached worker per
// card, drawn back on the UI thread.
#include <iostream>
#include <thread>

#include "app/News_Reader.hpp"
#include "feeds/http_client.hpp"
#include "tk/post.hpp"

namespace app {

std::optional<std::string> NewsReaderApp::get_news_item_image(const feeds::FeedEntry& news_item) {
    return card::news_item_image(news_item);
}

void NewsReaderApp::start_thumbnail(const feeds::FeedEntry& news_item,
                                    const std::optional<std::string>& default_img_url,
                                    const tk::Widget& canvas) {
    std::optional<std::string> img_url = get_news_item_image(news_item);
    if (!img_url) img_url = default_img_url;
    if (!img_url) return;
    std::thread(load_article_image, *img_url, canvas.path(), std::weak_ptr(alive_)).detach();
}

std::optional<std::string> NewsReaderApp::retrieve_article_image(const std::string& img_url) {
    feeds::Response response = feeds::http_get_if_ok(img_url, imaging::MAX_IMAGE_BYTES);
    if (response.status != 200) return std::nullopt;
    return std::move(response.body);
}

void NewsReaderApp::load_article_image(std::string img_url, std::string canvas,
                                       std::weak_ptr<NewsReaderApp*> view) {
    // Every failure ends here, with one line; a status other than 200 is silent.
    try {
        if (std::optional<std::string> data = retrieve_article_image(img_url)) {
            imaging::Rgba picture = imaging::make_thumbnail(*data, IMG_WIDTH, IMG_HEIGHT);
            tk::post_to_ui([view = std::move(view), canvas = std::move(canvas),
                            picture = std::move(picture)] {
                if (auto alive = view.lock()) (*alive)->show_thumbnail(picture, canvas);
            });
        }
    } catch (const feeds::RequestError& e) {
        std::cerr << "thumbnail: " << e.what() << '\n';  // names the address
    } catch (const std::exception& e) {
        std::string shown = img_url.substr(0, 300);
        for (char& c : shown) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::cerr << "thumbnail: " << shown << ": " << e.what() << '\n';
    }
    imaging::thread_shutdown();
}

void NewsReaderApp::show_thumbnail(const imaging::Rgba& picture, const std::string& canvas) {
    article_images.emplace_back(picture.width, picture.height, picture.pixels);
    // Path names are never reused, so an existing box is this card's box.
    const tk::Widget box(canvas);
    if (!box.exists()) return;
    box({"create", "image", "0", "0", "-image", article_images.back().name(), "-anchor", "nw"});
}

}  // namespace app
