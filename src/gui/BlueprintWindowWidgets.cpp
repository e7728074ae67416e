/*
 * Gives the blueprint windows their shared pieces: pictures loaded from disk, the sorted parts
 * list, cell drawing, scroll bar and text fitting, window creation, and small helpers for sound,
 * hover text and encodings. The functions are free and work on the widgets passed to them; the one
 * state kept here is the table of picture write times, which decides whether showPictureFile reads
 * a file again. Part order and part colour both come from the item flags. Measurements are taken
 * from live widgets, while the arithmetic of scrolling and wrapping is left to blueprintlayout.
 */
#include "gui/BlueprintWindowWidgets.h"

#include "app/settings/TextFile.h"
#include "audio/AudioManager.h"
#include "gui/GuiManager.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/state/BlueprintWindowLayout.h"
#include "objects/database/ShapeManager.h"
#include "persistence/BlueprintDescription.h"

#include <MyGUI_OgreDataManager.h>
#include <MyGUI_OgreTexture.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <map>

namespace blueprintwidgets {

namespace {

uint32_t flagsOf(const ItemUuid& uuid) {
    // Without a shape manager the flags are 0, so orderedParts puts the part in its last group.
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getItemFlags(uuid) : 0u;
}

// A blueprint's picture may come from another player's Workshop item: a file larger than the
// picture bound (BlueprintIconMaxBytes) is not read.
// The pictures shown are PNG files: one whose header is not a PNG's, or whose size would take
// more than a 2048-square picture's memory once decoded, is not read.
bool pictureFits(const std::filesystem::path& file) {
    static constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::ifstream in(file, std::ios::binary);
    // These 24 bytes are the signature (8), the first chunk's length and type (4 each), then width
    // at 16 and height at 20.
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) ||
        !std::equal(std::begin(Signature), std::end(Signature), header)) {
        return false;
    }
    // PNG stores numbers with the highest byte first: 00 00 02 00 is 512.
    const auto bigEndian = [&](int at) {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
               uint32_t(header[at + 3]);
    };
    const uint64_t width = bigEndian(16);
    const uint64_t height = bigEndian(20);
    // The product is taken in 64 bits because it would wrap in 32: 65536 by 65536 would come out
    // as 0 and pass. The bound is on the area, not the sides, so 4096 by 1024 is still accepted.
    return width > 0 && height > 0 && width * height <= 2048ull * 2048ull;
}

// When each picture file given to the toolkit was last read.
std::map<std::string, std::filesystem::file_time_type>& readPictures() {
    static std::map<std::string, std::filesystem::file_time_type> times;
    return times;
}

} // namespace

// Shows the file in the box, or empties the box and returns false. The path is the key of the
// toolkit texture, the engine texture and the write time alike. A picture already loaded is read
// again when its write time differs from the noted one, so repeated calls for an unchanged file
// cost two file system queries and no decoding.
bool showPictureFile(MyGUI::ImageBox* box, const std::filesystem::path& file) {
    if (box == nullptr) {
        return false;
    }
    const std::string name = file.string();
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    std::error_code sizeError;
    const uintmax_t bytes = std::filesystem::file_size(file, sizeError);
    // The extension is required because it names the image format further down, where its leading
    // dot is cut off.
    if (error || sizeError || name.empty() || bytes > BlueprintIconMaxBytes || !file.has_extension()) {
        box->setImageTexture("");
        return false;
    }
    MyGUI::RenderManager& render = MyGUI::RenderManager::getInstance();
    const std::string group = MyGUI::OgreDataManager::getInstance().getGroup();
    MyGUI::ITexture* texture = render.getTexture(name);
    const auto read = readPictures().find(name);
    // Any one of these calls for a read: the toolkit lacks the texture, no write time was noted,
    // or the file has changed since.
    if (texture == nullptr || read == readPictures().end() || read->second != written) {
        if (!pictureFits(file)) {
            box->setImageTexture("");
            return false;
        }
        try {
            auto* in = new std::ifstream(file, std::ios::binary);
            // The last argument makes the stream own the file object and delete it on closing.
            Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(name, in, true));
            Ogre::Image image;
            image.load(stream, file.extension().string().substr(1));
            Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
            Ogre::TexturePtr loaded = textures.getByName(name, group);
            if (loaded) {
                // An engine texture of this name is refilled in place, as creating a second one
                // under the same name and group would fail.
                loaded->unload();
                loaded->loadImage(image);
            } else {
                loaded = textures.loadImage(name, group, image);
            }
            if (texture == nullptr) {
                texture = render.createTexture(name);
            }
            // Only the Ogre implementation of a toolkit texture can take over a finished engine
            // texture.
            auto* held = dynamic_cast<MyGUI::OgreTexture*>(texture);
            if (held == nullptr || !loaded) {
                // A toolkit texture without a picture would be drawn from nothing.
                render.destroyTexture(texture);
                box->setImageTexture("");
                return false;
            }
            held->setOgreTexture(loaded);
            // Noted only after success, so a failed read is tried again at the next call. The time
            // was taken before reading, so a file written meanwhile counts as changed.
            readPictures()[name] = written;
        } catch (const std::exception&) {
            box->setImageTexture("");
            return false;
        }
    }
    box->setImageTexture(name);
    return true;
}

// Goes over the counts three times, once per group, which keeps the map's own order within a
// group. The three conditions exclude each other and cover every flag value, so each part appears
// exactly once.
std::vector<ShapeData> orderedParts(const BlueprintPartCounts& counts) {
    std::vector<ShapeData> out;
    out.reserve(counts.size());
    const auto pass = [&](auto wanted) {
        for (const auto& [uuid, count] : counts) {
            if (wanted(flagsOf(uuid))) {
                // Limits the count to what the 32-bit field holds: -1 becomes 0, and anything
                // above 2147483647 becomes 2147483647.
                const int64_t held = std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max());
                out.push_back({uuid, static_cast<int32_t>(held)});
            }
        }
    };
    pass([](uint32_t flags) { return (flags & 8u) != 0; });
    // Bit 8 wins over the mask: flags 0x28 match both, and the part is listed in the first group
    // only.
    pass([](uint32_t flags) { return (flags & 8u) == 0 && (flags & 0x1FFFE0u) != 0; });
    pass([](uint32_t flags) { return (flags & 8u) == 0 && (flags & 0x1FFFE0u) == 0; });
    return out;
}

MyGUI::Colour partCategoryColour(const ItemUuid& uuid) {
    return MyGUI::Colour::parse(blueprintlayout::partCategoryColourText(flagsOf(uuid)));
}

// Measures content height, visible height, step and width from the widget, lets
// blueprintlayout::fitScroll work out the bar's values and applies them. A null argument, or a
// widget that is neither an edit box nor an item box, leaves the bar as it was.
void fitScrollBar(MyGUI::Widget* widget, MyGUI::ScrollBar* bar) {
    if (widget == nullptr || bar == nullptr) {
        return;
    }
    int32_t content = 0;
    int32_t view = 0;
    int32_t page = 0;
    int32_t side = 0;
    if (auto* box = widget->castType<MyGUI::EditBox>(false)) {
        content = box->getTextSize().height;
        view = box->getTextRegion().height;
        page = box->getFontHeight();
        side = box->getTextRegion().width;
    } else if (auto* items = widget->castType<MyGUI::ItemBox>(false)) {
        MyGUI::IntCoord cell;
        if (!items->requestCoordItem.empty()) {
            // Asks the box's owner for the cell size through the same delegate the box uses, so
            // the scaled size counts here too. Without a delegate the cell stays 0 by 0.
            items->requestCoordItem(items, cell, false);
        }
        const MyGUI::Widget* client = items->getClientWidget() != nullptr ? items->getClientWidget() : items;
        const int64_t height = blueprintlayout::itemBoxContentHeight(
            static_cast<int64_t>(items->getItemCount()), cell.width, cell.height, client->getWidth());
        // The height is computed in 64 bits and capped before it is narrowed, so a very long list
        // cannot turn negative.
        content = static_cast<int32_t>(std::min<int64_t>(height, std::numeric_limits<int32_t>::max()));
        view = items->getViewSize().height;
        page = cell.height;
        side = items->getViewSize().width;
    } else {
        return;
    }
    const blueprintlayout::ScrollFit fit =
        blueprintlayout::fitScroll(content, view, page, side, static_cast<int32_t>(bar->getLineSize()));
    // At least 1, because a negative value would become a huge one in the unsigned type.
    bar->setScrollPage(static_cast<size_t>(std::max(fit.page, 1)));
    bar->setScrollViewPage(static_cast<size_t>(std::max(fit.viewPage, 1)));
    bar->setScrollRange(static_cast<size_t>(fit.range));
    bar->setNeedMouseFocus(fit.takesMouse);
    if (fit.hasTrack) {
        bar->setTrackSize(fit.trackSize);
    }
}

void wrapEditText(MyGUI::EditBox* box) {
    if (box == nullptr || box->getClientWidget() == nullptr) {
        return;
    }
    const int32_t width = box->getClientWidget()->getWidth();
    // Narrower text stays untouched; text exactly as wide as the client area is already wrapped.
    if (box->getTextSize().width < width) {
        return;
    }
    const std::string text = box->getOnlyText();
    // The box itself serves as the ruler: each trial line is put into it and measured with its own
    // font. That overwrites the contents, which is why the text is copied out first and the
    // wrapped result set last.
    const std::string wrapped = blueprintlayout::wrapText(text, width, [box](const std::string& line) {
        box->setOnlyText(line);
        return static_cast<int32_t>(box->getTextSize().width);
    });
    box->setOnlyText(wrapped);
}

// Shortens the text for good, dropping one character from the end and measuring again until it
// fits or is empty. Text exactly as wide as the box is kept.
void fitEditWidth(MyGUI::EditBox* box) {
    if (box == nullptr) {
        return;
    }
    const int width =
        box->getClientWidget() != nullptr ? box->getClientWidget()->getWidth() : box->getWidth();
    MyGUI::UString caption = box->getOnlyText();
    while (!caption.empty() && box->getTextSize().width > width) {
        caption.erase(caption.size() - 1);
        box->setOnlyText(caption);
    }
}

// Fills in whichever of the three widgets the cell has; one that is absent or of another type is
// skipped.
void drawPartCell(MyGUI::Widget* item, const ShapeData& data) {
    if (MyGUI::Widget* kind = item->findWidget("ItemType")) {
        kind->setColour(partCategoryColour(data.uuid));
    }
    if (MyGUI::Widget* found = item->findWidget("ItemIcon")) {
        if (auto* icon = found->castType<MyGUI::ImageBox>(false)) {
            if (MyGUI::ResourceManager::getInstance().isExist("ItemIconsSet0")) {
                icon->setItemResource("ItemIconsSet0");
                icon->setItemGroup("ItemIcons");
                icon->setItemName(itemUuidToString(data.uuid));
            } else {
                // Item boxes reuse cell widgets, so without the icon set the image is cleared
                // rather than left from an earlier part.
                icon->setImageTexture("");
            }
        }
    }
    if (MyGUI::Widget* count = item->findWidget("Count")) {
        if (auto* text = count->castType<MyGUI::TextBox>(false)) {
            text->setCaption(std::to_string(data.count));
        }
    }
}

// Two spaces pad the text on both sides: names "Metal" and "Block" give "  Metal Block  ". An
// unknown part gets a fixed text in the same form.
std::string partHoverText(const ItemDescriptions& descriptions, const ItemUuid& uuid) {
    const std::string key = itemUuidToString(uuid);
    if (!descriptions.has(key)) {
        return "  BLOCK NOT FOUND  ";
    }
    const ItemDescriptions::Panel panel = descriptions.panel(key, "");
    std::string text = "  " + panel.name1;
    if (!panel.name2.empty()) {
        text += " " + panel.name2;
    }
    return text + "  ";
}

MyGUI::Widget* createWindow(const GuiArea& area, const std::string& layoutName) {
    MyGUI::Widget* window = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "", MyGUI::IntCoord(area.left, area.top, area.width, area.height), MyGUI::Align::Default,
        "Overlapped", "");
    MyGUI::LayoutManager::getInstance().loadLayout(layoutName, "", window);
    auto* background = findLayoutWidget<MyGUI::Widget>(window, "Background");
    // Relative to the window, not the screen: in an area 1920 wide a background of 800 starts at
    // 560. A background larger than the area gets a negative position and overhangs evenly.
    background->setPosition((area.width - background->getWidth()) / 2,
                            (area.height - background->getHeight()) / 2);
    return window;
}

// Builds a full-screen backdrop with the message panel centred on it. It is returned hidden, and
// the caller shows it when the question is due.
MyGUI::Widget* createQuestion(const std::string& message, float fontScale) {
    MyGUI::Gui& gui = MyGUI::Gui::getInstance();
    const MyGUI::IntSize screen = MyGUI::RenderManager::getInstance().getViewSize();
    MyGUI::Widget* root =
        gui.createWidgetT("Widget", "WhiteSkin", MyGUI::IntCoord(0, 0, screen.width, screen.height),
                          MyGUI::Align::Stretch, "Info", "");
    root->setColour(MyGUI::Colour(0.0f, 0.0f, 0.0f, 1.0f));
    root->setAlpha(0.7f);
    MyGUI::LayoutManager::getInstance().loadLayout("GreyMsgBox.layout", "", root);
    if (MyGUI::Widget* panel = root->findWidget("MainPanel")) {
        panel->setPosition((screen.width - panel->getWidth()) / 2, (screen.height - panel->getHeight()) / 2);
        // The panel keeps its own look: only the backdrop is darkened.
        panel->setInheritsAlpha(false);
    }
    findLayoutWidget<MyGUI::TextBox>(root, "Message")->setCaption(message);
    // Has to follow the layout's loading, since the widgets to scale come from it.
    scaleWidgetFonts(root, fontScale);
    root->setVisible(false);
    return root;
}

void showHoverText(const MyGUI::ToolTipInfo& info, const std::string& text) {
    if (GuiManager* manager = GuiManager::getInstance()) {
        manager->getToolTipGui().onToolTip(info, MyGUI::UString(text), info.point);
    }
}

void playSound(const std::string& eventName) {
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(eventName);
    }
}

void scrollToBar(MyGUI::ItemBox* box, size_t position) {
    // The cap comes before the cast because a bar position may exceed what int can hold.
    box->setViewOffset(
        MyGUI::IntPoint(0, static_cast<int>(std::min<size_t>(position, std::numeric_limits<int>::max()))));
}

void followViewOffset(MyGUI::ItemBox* box, MyGUI::ScrollBar* bar) {
    // The reverse of scrollToBar. A negative offset counts as 0; cast directly to the unsigned
    // type it would become a huge position.
    bar->setScrollPosition(static_cast<size_t>(std::max(0, box->getViewOffset().top)));
}

// The caller keeps the busy flag, which is set while the text is being wrapped. A call arriving in
// that time returns false and changes nothing, so the trial lines in the box are not taken for its
// real text.
bool refitDescription(MyGUI::EditBox* box, MyGUI::ScrollBar* bar, bool& busy) {
    if (busy) {
        return false;
    }
    fitScrollBar(box, bar);
    busy = true;
    wrapEditText(box);
    busy = false;
    // Read after wrapping, so the bar shows where the box stands with its final text.
    bar->setScrollPosition(box->getVScrollPosition());
    return true;
}

// Text that cannot be converted gives an empty string instead of an exception, so callers cannot
// tell a failure from empty input. The same holds for toWide.
std::string toUtf8(const std::wstring& text) {
    try {
        return wideToUtf8(text);
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring toWide(const std::string& text) {
    try {
        return utf8ToWide(text);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace blueprintwidgets
