// Thumbnails: chosen on the UI thread, loaded by a fixed pool of workers in
// card order, drawn back on the UI thread.
#include <algorithm>

#include <iostream>
#include <semaphore>
#include <thread>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "app/worker_pool.hpp"
#include "net/http_client.hpp"
#include "platform/heap.hpp"
#include "text/log_line.hpp"
#include "tk/post.hpp"

namespace app {
namespace {

// DNS answers and TLS sessions of every worker, kept for the process.
net::SharedCaches& picture_caches() {
    static auto* const caches = new net::SharedCaches;
    return *caches;
}

// Each worker keeps its own connections from one picture to the next; a
// worker has at most one transfer at a time, so a few per worker cover the
// hosts of a column's pictures.
net::HttpClient& picture_client() {
    constexpr long IDLE_CONNECTIONS_PER_WORKER = 4;
    thread_local net::HttpClient client(&picture_caches(), IDLE_CONNECTIONS_PER_WORKER);
    return client;
}

// One pool for the process, shared by every view and never destroyed: its
// workers outlive any view and end only with the process. Once the pictures
// are in, a worker closes its connections: idle ones would hold descriptors
// here and connection slots on the servers until the next refresh.
WorkerPool& thumbnail_pool() {
    static WorkerPool* const pool = new WorkerPool(NewsReaderApp::THUMBNAIL_WORKERS,
                                                   [] { picture_client().close_connections(); });
    return *pool;
}

// Decoding is bound by the processor, downloading by the network: all
// workers may wait for pictures at once, but only as many decode at a time as
// there are cores. More would not finish sooner and would each hold a
// decoded picture in memory.
std::counting_semaphore<NewsReaderApp::THUMBNAIL_WORKERS>& decode_slots() {
    static auto* const slots = new std::counting_semaphore<NewsReaderApp::THUMBNAIL_WORKERS>(
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                   NewsReaderApp::THUMBNAIL_WORKERS));
    return *slots;
}

// Holds one decode slot for its lifetime.
class DecodeSlot {
  public:
    DecodeSlot() { decode_slots().acquire(); }
    ~DecodeSlot() { decode_slots().release(); }
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;
};

// Made pictures wait in the UI thread's queue until it handles events, which
// it does only between other work (a refresh, the column's first drawing):
// some two dozen of a column's pictures piled up there. A worker takes a
// slot before it decodes and the UI thread gives it back once the picture is
// on the X server, so only a few decoded pictures are ever held at once.
constexpr int PICTURES_HELD = 4;

std::counting_semaphore<PICTURES_HELD>& picture_slots() {
    static auto* const slots = new std::counting_semaphore<PICTURES_HELD>(PICTURES_HELD);
    return *slots;
}

// Holds one picture slot until it is destroyed, on whichever thread. A
// worker that waits for one longer than a worker may stay idle closes its
// connections, as an idle worker does: they would hold a server's slot (or
// thread) for as long as the UI thread is busy, and that server may be the
// one the UI thread is fetching a feed from. A short wait keeps them, so a
// busy moment of the UI thread costs no new connections.
class PictureSlot {
  public:
    PictureSlot() {
        if (!picture_slots().try_acquire_for(WorkerPool::DEFAULT_IDLE_AFTER)) {
            picture_client().close_connections();
            picture_slots().acquire();
        }
    }
    ~PictureSlot() { picture_slots().release(); }
    PictureSlot(const PictureSlot&) = delete;
    PictureSlot& operator=(const PictureSlot&) = delete;
};

// Workers fail at the same time: each line goes out in one write, so that
// lines never mix.
void report_failure(const std::string& what) {
    std::cerr << "thumbnail: " + what + '\n';
}

}  // namespace

std::optional<std::string> NewsReaderApp::get_news_item_image(const feeds::FeedEntry& news_item) {
    return cards::news_item_image(news_item);
}

void NewsReaderApp::start_thumbnail(const feeds::FeedEntry& news_item,
                                    const std::optional<std::string>& default_img_url,
                                    const tk::Widget& canvas) {
    std::optional<std::string> img_url = cards::thumbnail_address(news_item, default_img_url);
    if (!img_url)
        return;
    thumbnail_pool().submit([img_url = std::move(*img_url), canvas, view = std::weak_ptr(alive_),
                             column_gone = std::shared_ptr<const std::atomic<bool>>(column_gone_)] {
        load_article_image(img_url, canvas, view, column_gone);
    });
}

std::optional<std::string> NewsReaderApp::retrieve_article_image(const std::string& img_url,
                                                                 const std::atomic<bool>* abandon) {
    net::Response response = picture_client().get_if_ok(img_url, imaging::MAX_IMAGE_BYTES, abandon);
    if (response.status != 200)
        return std::nullopt;
    return std::move(response.body);
}

void NewsReaderApp::load_article_image(
    const std::string& img_url, const tk::Widget& canvas, const std::weak_ptr<NewsReaderApp*>& view,
    const std::shared_ptr<const std::atomic<bool>>& column_gone) {
    // The card was destroyed before this job's turn: nothing is requested.
    if (*column_gone)
        return;
    // Every failure ends here, with one line; a status other than 200 and a
    // download given up for a destroyed card are silent.
    try {
        if (std::optional<std::string> data = retrieve_article_image(img_url, column_gone.get())) {
            // Given back when the completion step is done with the picture.
            auto held = std::make_shared<const PictureSlot>();
            imaging::Rgba picture = [&] {
                const DecodeSlot slot;
                // At the desktop's scale from the source, never enlarged later.
                return imaging::make_thumbnail(*data, scaled(IMG_WIDTH), scaled(IMG_HEIGHT));
            }();
            tk::post_to_ui([view, canvas, picture = std::move(picture), held = std::move(held)] {
                if (auto alive = view.lock())
                    (*alive)->show_thumbnail(picture, canvas);
            });
        }
    } catch (const net::RequestError& e) {
        report_failure(e.what());  // names the address
    } catch (const std::exception& e) {
        report_failure(txt::one_line(img_url) + ": " + txt::one_line(e.what()));
    }
    // The freed download and decode buffers go back to the system, so the
    // reader's footprint after its pictures is that of the pictures alone.
    platform::release_free_memory();
}

void NewsReaderApp::show_thumbnail(const imaging::Rgba& picture, const tk::Widget& canvas) {
    // The handle knows its own box: once a refresh has destroyed it, a box of
    // a newer card under the same path name is not it. A box that is gone
    // took its picture with it: nothing is kept for it.
    if (!canvas.exists())
        return;
    article_images.emplace_back(picture.width, picture.height, picture.pixels);
    canvas({"create", "image", "0", "0", "-image", article_images.back().name(), "-anchor", "nw"});
}

}  // namespace app
