/*
 * Loads a package's XML into a compact form and gives typed access to it. LoadPackageData tries
 * scanInPieces and falls back to one pass over the whole file; both run Scanner, which stores each
 * CorpDetail as a KeptItem of numbered text slots. The getters for corp info, corp add and
 * storehouses read those slots, while change info, worker info and CorpDetail's own text leaves
 * come from expandItem, which reads the file again. The file must stay unchanged while such
 * getters may be called, and the items must keep its order, because one index finds them in both.
 */
#include "exchange/package/XmlForImport.h"

#include <libxml/tree.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/JobProgress.h"
#include "exchange/package/SafeXml.h"

namespace XmlForImport {

namespace {

constexpr int kCorpInfoSlots = int(CorpInfoLeaf::Count);
constexpr int kCorpAddSlots = int(CorpAddLeaf::Count);
constexpr int kStorehouseSlots = int(StorehouseInfoLeaf::Count);
// Slots are numbered through all groups: corp info has 0 to 67, corp add 68 to 91, and storehouse
// item n starts at 92 + 2n.
constexpr int kFirstCorpAddSlot = kCorpInfoSlots;
constexpr int kFirstStorehouseSlot = kCorpInfoSlots + kCorpAddSlots;
static_assert(kCorpInfoSlots == 68 && kCorpAddSlots == 24 && kStorehouseSlots == 2);

// Marks, in a slot's end offset, a leaf that holds an element.
constexpr uint32_t kHoldsElement = 0x80000000u;

// A name's index in these tables is its slot within the group, so the order of a leaf list decides
// where Scanner stores each text.
#define PACKAGE_NAME_TEXT(name) #name,
const char* const kCorpInfoNames[] = {PACKAGE_CORP_INFO_LEAVES(PACKAGE_NAME_TEXT)};
const char* const kCorpAddNames[] = {PACKAGE_CORP_ADD_LEAVES(PACKAGE_NAME_TEXT)};
const char* const kStorehouseNames[] = {PACKAGE_STOREHOUSE_INFO_LEAVES(PACKAGE_NAME_TEXT)};
#undef PACKAGE_NAME_TEXT

// Called when a leaf is asked for, not while scanning, so a child element in a leaf that is not
// read does not stop the import.
[[noreturn]] void failLeafHoldsElement(const char* name) {
    throw Failure(
        QStringLiteral("XML 元素 %1 含有子元素，不能作为文本读取").arg(QString::fromUtf8(name)));
}

}  // namespace

// One CorpDetail as kept: the slot count, the end offset of every slot's text
// and then the texts (UTF-8), in one block. Slots: the leaves of
// C_c_corp_info, those of S_c_corp_add, then two per storehouse item.
class KeptItem {
public:
    // Example: the texts "ab", "" and "c" give the slot count 3, the ends 2, 2 and 3, and one word
    // for the 3 bytes of text, five words in all. Both vectors must have the same length.
    KeptItem(const std::vector<std::string>& texts, const std::vector<bool>& holdsElement) {
        size_t textSize = 0;
        for (const std::string& text : texts) textSize += text.size();
        // An end offset shares its word with the kHoldsElement bit, so all texts together must
        // stay below 2 GiB.
        if (textSize >= kHoldsElement) throw Failure(QStringLiteral("XML 数据过大"));
        const size_t slotCount = texts.size();
        block_.reset(new uint32_t[1 + slotCount + (textSize + 3) / 4]);
        block_[0] = uint32_t(slotCount);
        // textBase() works from block_[0], so the count has to be stored first.
        char* out = textBase();
        uint32_t end = 0;
        for (size_t slot = 0; slot < slotCount; ++slot) {
            std::memcpy(out + end, texts[slot].data(), texts[slot].size());
            end += uint32_t(texts[slot].size());
            block_[1 + slot] = end | (holdsElement[slot] ? kHoldsElement : 0);
        }
    }

    int slotCount() const { return int(block_[0]); }
    bool holdsElement(int slot) const { return block_[1 + slot] & kHoldsElement; }
    QString text(int slot) const {
        // A text begins where the slot before it ends, and that end is in block_[slot] because the
        // ends start at block_[1]. The mark is masked off both.
        const uint32_t begin = slot == 0 ? 0 : block_[slot] & ~kHoldsElement;
        const uint32_t end = block_[1 + slot] & ~kHoldsElement;
        return QString::fromUtf8(textBase() + begin, qsizetype(end - begin));
    }

private:
    char* textBase() const { return reinterpret_cast<char*>(block_.get() + 1 + block_[0]); }
    std::unique_ptr<uint32_t[]> block_;
};

struct Document {
    QString path;
    std::vector<KeptItem> items;
};

// Owns the copied tree: corpDetail is the root of doc and is freed with it, so whatever holds the
// node must also hold the shared ExpandedItem.
struct ExpandedItem {
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc{nullptr, xmlFreeDoc};
    xmlNodePtr corpDetail = nullptr;
};

namespace {

// The one pass of LoadPackageData.
class Scanner {
public:
    explicit Scanner(SafeXmlReader& reader) : reader_(reader) {
        data_ = reader.intern("DATA");
        corpDetail_ = reader.intern("CorpDetail");
        corpInfo_ = reader.intern("C_c_corp_info");
        corpAdd_ = reader.intern("S_c_corp_add");
        storehouseList_ = reader.intern("C_c_storehouse_info_list");
        storehouse_ = reader.intern("C_c_storehouse_info");
        for (int slot = 0; slot < kCorpInfoSlots; ++slot)
            corpInfoSlots_[reader.intern(kCorpInfoNames[slot])] = slot;
        for (int slot = 0; slot < kCorpAddSlots; ++slot)
            corpAddSlots_[reader.intern(kCorpAddNames[slot])] = kFirstCorpAddSlot + slot;
        for (int slot = 0; slot < kStorehouseSlots; ++slot)
            storehouseSlots_[reader.intern(kStorehouseNames[slot])] = slot;
    }

    // Reads on after DATA has closed, because an error behind the root would otherwise go
    // unnoticed. Items are added to the document as they are completed, so after an exception it
    // still holds those read before.
    void scan(Document& document) {
        bool more = reader_.read();
        while (more && reader_.nodeType() != XML_READER_TYPE_ELEMENT) more = reader_.read();
        if (!more) reader_.fail(QStringLiteral("文档中没有根元素"));
        if (!is(data_)) reader_.fail(QStringLiteral("根元素不是 DATA"));
        more = readChildren([&] {
            if (!is(corpDetail_)) return reader_.skip();
            return scanCorpDetail(document);
        });
        while (more) more = reader_.read();
    }

private:
    // The name of the current element is the interned name (or, should the
    // reader hand out a name outside its dictionary, equal to it).
    bool is(const xmlChar* interned) const {
        // name() includes a namespace prefix, so a prefixed element does not match; isNamed keeps
        // the same rule for the expanded tree.
        const xmlChar* name = reader_.name();
        return name == interned ||
               (name && std::strcmp(reinterpret_cast<const char*>(name),
                                    reinterpret_cast<const char*>(interned)) == 0);
    }

    // The slot of the current element's name in the table, or -1.
    int slotOf(const std::unordered_map<const xmlChar*, int>& table) const {
        const xmlChar* name = reader_.name();
        const auto found = table.find(name);
        // The pointer lookup serves the usual case. A name that is not in the table is also
        // compared as text with every entry before -1 is returned.
        if (found != table.end()) return found->second;
        for (const auto& [interned, slot] : table)
            if (std::strcmp(reinterpret_cast<const char*>(name),
                            reinterpret_cast<const char*>(interned)) == 0)
                return slot;
        return -1;
    }

    // On an element's start: hands each child element to onChild, which
    // leaves the reader on the node after that child, and returns with the
    // reader on the node after the element.
    template <class OnChild>
    bool readChildren(OnChild onChild) {
        // An element written as an empty tag gets no end node from the reader; waiting for one
        // would run on into its siblings.
        if (reader_.isEmptyElement()) return reader_.read();
        const int depth = reader_.depth();
        bool more = reader_.read();
        while (more) {
            const int type = reader_.nodeType();
            if (type == XML_READER_TYPE_END_ELEMENT && reader_.depth() == depth)
                return reader_.read();
            // onChild has already moved the reader on, so another read() after it would lose the
            // sibling that follows.
            more = type == XML_READER_TYPE_ELEMENT ? onChild() : reader_.read();
        }
        reader_.fail(QStringLiteral("文档不完整"));
    }

    // A text leaf into its slot; the first of a name counts.
    bool readLeaf(int slot) {
        if (slot < 0 || filled_[slot]) return reader_.skip();
        // Set even when the element turns out empty, so a later element of the same name does not
        // replace an empty first one.
        filled_[slot] = true;
        std::string& text = texts_[slot];
        if (reader_.isEmptyElement()) return reader_.read();
        const int depth = reader_.depth();
        bool more = reader_.read();
        while (more) {
            switch (reader_.nodeType()) {
                case XML_READER_TYPE_END_ELEMENT:
                    if (reader_.depth() == depth) return reader_.read();
                    break;
                case XML_READER_TYPE_ELEMENT:
                    holdsElement_[slot] = true;
                    // The child's own text is left out and the text behind it is still collected,
                    // but the mark makes KeptLeaves::leaf refuse the slot, so the partial text is
                    // not handed out. skip() has already moved on, hence the continue past the
                    // read() below.
                    more = reader_.skip();
                    continue;
                case XML_READER_TYPE_TEXT:
                case XML_READER_TYPE_CDATA:
                case XML_READER_TYPE_WHITESPACE:
                case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                    // Pieces are joined: a comment between A and B gives two text nodes, and the
                    // slot ends up with AB.
                    if (const xmlChar* value = reader_.value())
                        text.append(reinterpret_cast<const char*>(value));
                    break;
                default:
                    break;
            }
            more = reader_.read();
        }
        reader_.fail(QStringLiteral("文档不完整"));
    }

    bool scanCorpDetail(Document& document) {
        const size_t fixedSlots = kFirstStorehouseSlot;
        texts_.resize(fixedSlots);
        // resize() keeps the strings of the item before with their text, so they are cleared here.
        // A leaf that does not occur then stays empty and reads the same as an empty one.
        for (std::string& text : texts_) text.clear();
        filled_.assign(fixedSlots, false);
        holdsElement_.assign(fixedSlots, false);
        // Only the first group of each kind counts. A repeated one is skipped whole and does not
        // fill gaps left by the first.
        bool corpInfoSeen = false;
        bool corpAddSeen = false;
        bool storehousesSeen = false;
        const bool more = readChildren([&] {
            if (!corpInfoSeen && is(corpInfo_)) {
                corpInfoSeen = true;
                return readChildren([&] { return readLeaf(slotOf(corpInfoSlots_)); });
            }
            if (!corpAddSeen && is(corpAdd_)) {
                corpAddSeen = true;
                return readChildren([&] { return readLeaf(slotOf(corpAddSlots_)); });
            }
            if (!storehousesSeen && is(storehouseList_)) {
                storehousesSeen = true;
                return readChildren([&] {
                    if (!is(storehouse_)) return reader_.skip();
                    // With one storehouse stored there are 94 slots, so the next gets first = 94
                    // and its leaves go to 94 and 95. The two slots are added even when the item
                    // has no leaves, because the list getter finds items by arithmetic alone.
                    const int first = int(texts_.size());
                    texts_.resize(first + kStorehouseSlots);
                    for (int slot = first; slot < first + kStorehouseSlots; ++slot)
                        texts_[slot].clear();
                    filled_.resize(first + kStorehouseSlots, false);
                    holdsElement_.resize(first + kStorehouseSlots, false);
                    return readChildren([&] {
                        const int slot = slotOf(storehouseSlots_);
                        return readLeaf(slot < 0 ? -1 : first + slot);
                    });
                });
            }
            return reader_.skip();
        });
        // Added only after all children were read, so an item that fails halfway is not kept.
        document.items.emplace_back(texts_, holdsElement_);
        return more;
    }

    SafeXmlReader& reader_;
    const xmlChar* data_;
    const xmlChar* corpDetail_;
    const xmlChar* corpInfo_;
    const xmlChar* corpAdd_;
    const xmlChar* storehouseList_;
    const xmlChar* storehouse_;
    std::unordered_map<const xmlChar*, int> corpInfoSlots_;
    std::unordered_map<const xmlChar*, int> corpAddSlots_;
    std::unordered_map<const xmlChar*, int> storehouseSlots_;
    // The current CorpDetail's slots.
    std::vector<std::string> texts_;
    std::vector<bool> filled_;
    std::vector<bool> holdsElement_;
};

bool isNamed(xmlNodePtr node, const char* name) {
    return node->type == XML_ELEMENT_NODE && (!node->ns || !node->ns->prefix) &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Reads the file again up to the CorpDetail of the given index and keeps a
// copy of it.
std::shared_ptr<const ExpandedItem> expandItem(const Document& document, int index) {
    auto expanded = std::make_shared<ExpandedItem>();
    auto reader = SafeXmlReader::openFile(document.path);
    bool more = reader->read();
    while (more && reader->nodeType() != XML_READER_TYPE_ELEMENT) more = reader->read();
    // An index is asked for only after the first pass found items, so a missing or empty root
    // means the file is no longer the one that was loaded.
    if (!more || reader->isEmptyElement()) reader->fail(QStringLiteral("文档已改变"));
    const int depth = reader->depth();
    int seen = 0;
    more = reader->read();
    while (more &&
           !(reader->nodeType() == XML_READER_TYPE_END_ELEMENT && reader->depth() == depth)) {
        if (reader->nodeType() != XML_READER_TYPE_ELEMENT ||
            std::strcmp(reinterpret_cast<const char*>(reader->name()), "CorpDetail") != 0) {
            more = reader->nodeType() == XML_READER_TYPE_ELEMENT ? reader->skip() : reader->read();
            continue;
        }
        // Counts as Scanner does, direct children of the root only, so the index means the same
        // item. For index 2, the items met with seen at 0 and 1 are skipped and the third is
        // expanded.
        if (seen++ < index) {
            more = reader->skip();
            continue;
        }
        xmlNodePtr node = reader->expand();
        if (!node) reader->fail(QStringLiteral("XML 格式不正确"));
        expanded->doc.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
        // The node belongs to the reader and is lost when the reader moves on or is freed, so the
        // whole subtree is copied. Making the copy the root hands it to doc, which then frees it.
        expanded->corpDetail = xmlDocCopyNode(node, expanded->doc.get(), 1);
        if (!expanded->corpDetail) throw Failure(QStringLiteral("内存不足"));
        xmlDocSetRootElement(expanded->doc.get(), expanded->corpDetail);
        return expanded;
    }
    reader->fail(QStringLiteral("文档已改变"));
}

}  // namespace

// firstSlot_ picks the group: for the second storehouse it is 94, so slot 1 there is slot 95 of
// the item. The indexes are not checked here; CorpDetail() and C_c_storehouse_info() do that
// before they create an accessor.
QString KeptLeaves::leaf(int slot, const char* name) const {
    const KeptItem& item = document_->items[size_t(item_)];
    const int at = firstSlot_ + slot;
    if (item.holdsElement(at)) failLeafHoldsElement(name);
    return item.text(at);
}

xmlNodePtr ReadElement::child(const char* name) const {
    if (!node_) return nullptr;
    for (xmlNodePtr node = node_->children; node; node = node->next)
        if (isNamed(node, name)) return node;
    return nullptr;
}

// Follows the rules of the kept slots on the expanded tree: a missing element gives an empty
// string, text and CDATA are joined, and a child element throws.
QString ReadElement::leaf(const char* name) const {
    const xmlNodePtr element = child(name);
    if (!element) return {};
    QByteArray text;
    for (xmlNodePtr node = element->children; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) failLeafHoldsElement(name);
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            text.append(reinterpret_cast<const char*>(node->content));
    }
    return QString::fromUtf8(text);
}

int ReadElement::countItems(const char* itemName) const {
    if (!node_) return 0;
    int count = 0;
    for (xmlNodePtr node = node_->children; node; node = node->next)
        if (isNamed(node, itemName)) ++count;
    return count;
}

// Walks the children from the first on every call, so a loop over all items takes time in the
// square of their number. A negative index matches nothing and ends in the exception.
xmlNodePtr ReadElement::itemAt(const char* itemName, int index) const {
    if (node_)
        for (xmlNodePtr node = node_->children; node; node = node->next)
            if (isNamed(node, itemName) && index-- == 0) return node;
    throw Failure(QStringLiteral("列表索引越界：%1").arg(index));
}

// CorpDetail itself, for its text leaves.
class CorpDetailElement : private ReadElement {
public:
    CorpDetailElement(std::shared_ptr<const ExpandedItem> owner, xmlNodePtr node)
        : ReadElement(std::move(owner), node) {}
    using ReadElement::leaf;
};

}  // namespace XmlForImport

using namespace XmlForImport;

TXMLForImportC_c_storehouse_info_listType::TXMLForImportC_c_storehouse_info_listType(
    std::shared_ptr<const Document> document, int item)
    : document_(std::move(document)), item_(item) {
    // The list's length is not stored: whatever follows the 92 fixed slots belongs to storehouses,
    // so 96 slots mean 2 items.
    count_ =
        (document_->items[size_t(item_)].slotCount() - kFirstStorehouseSlot) / kStorehouseSlots;
}

TXMLForImportC_c_storehouse_infoType TXMLForImportC_c_storehouse_info_listType::C_c_storehouse_info(
    int index) const {
    if (index < 0 || index >= count_) throw Failure(QStringLiteral("列表索引越界：%1").arg(index));
    return {document_, item_, kFirstStorehouseSlot + index * kStorehouseSlots};
}

// A missing element is passed on as nullptr, which the ReadElement methods treat as an element
// without content. owner_ goes along to keep the tree alive.
TXMLForImportC_c_change_infoType TXMLForImportC_c_change_info_listType::C_c_change_info() const {
    return {owner_, child("C_c_change_info")};
}

int TXMLForImportC_c_worker_info_listType::Count() const { return countItems("C_c_worker_info"); }

TXMLForImportC_c_worker_infoType TXMLForImportC_c_worker_info_listType::C_c_worker_info(
    int index) const {
    return {owner_, itemAt("C_c_worker_info", index)};
}

TXMLForImportC_c_corp_infoType TXMLForImportCorpDetailType::C_c_corp_info() const {
    return {document_, item_, 0};
}

TXMLForImportS_c_corp_addType TXMLForImportCorpDetailType::S_c_corp_add() const {
    return {document_, item_, kFirstCorpAddSlot};
}

TXMLForImportC_c_storehouse_info_listType TXMLForImportCorpDetailType::C_c_storehouse_info_list()
    const {
    return {document_, item_};
}

// expandItem reads from the start of the file up to the item, so the cost grows with the index.
// The result is kept in this object only: hold on to one CorpDetail object instead of asking for
// the same index again, which would read the file anew.
const std::shared_ptr<const ExpandedItem>& TXMLForImportCorpDetailType::expanded() const {
    if (!expanded_) expanded_ = expandItem(*document_, item_);
    return expanded_;
}

namespace {
// The parent must not be null, which expandItem ensures for corpDetail. Without a match the list
// object gets nullptr and counts 0 items.
xmlNodePtr firstChild(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr node = parent->children; node; node = node->next)
        if (isNamed(node, name)) return node;
    return nullptr;
}
}  // namespace

TXMLForImportC_c_change_info_listType TXMLForImportCorpDetailType::C_c_change_info_list() const {
    return {expanded(), firstChild(expanded()->corpDetail, "C_c_change_info_list")};
}

TXMLForImportC_c_worker_info_listType TXMLForImportCorpDetailType::C_c_worker_info_list() const {
    return {expanded(), firstChild(expanded()->corpDetail, "C_c_worker_info_list")};
}

QString TXMLForImportCorpDetailType::expandedLeaf(const char* name) const {
    return CorpDetailElement(expanded(), expanded()->corpDetail).leaf(name);
}

// One name serves as both the method and the element it reads, so the two cannot drift apart.
#define PACKAGE_CORP_DETAIL_TEXT_GETTER(name) \
    QString TXMLForImportCorpDetailType::name() const { return expandedLeaf(#name); }
PACKAGE_CORP_DETAIL_TEXT_LEAVES(PACKAGE_CORP_DETAIL_TEXT_GETTER)
#undef PACKAGE_CORP_DETAIL_TEXT_GETTER

int TXMLForImportDATAType::Count() const { return document_ ? int(document_->items.size()) : 0; }

TXMLForImportCorpDetailType TXMLForImportDATAType::CorpDetail(int index) const {
    // Count() is 0 without a document, so this check also keeps a null document_ from being used.
    if (index < 0 || index >= Count()) throw Failure(QStringLiteral("列表索引越界：%1").arg(index));
    return {document_, index};
}

namespace XmlForImport {

namespace {

// The CorpDetail items of a piece of the document. An xml:id is checked for
// repeats across the whole document, which a piece cannot see: a piece that
// is not the whole document refuses one, so the document is read whole.
std::vector<KeptItem> scanPiece(const QString& path, std::string_view opening,
                                std::string_view piece, std::string_view closing) {
    const bool whole = opening.empty() && closing.empty();
    if (!whole && (opening.find("xml:id") != std::string_view::npos ||
                   piece.find("xml:id") != std::string_view::npos))
        throw SafeXmlError(QStringLiteral("xml:id"));
    const std::string_view parts[] = {opening, piece, closing};
    std::size_t part = 0;
    std::size_t offset = 0;
    SafeXmlReader reader(
        [&](char* buffer, int size) {
            // A 0 would tell the parser that the input has ended, so used-up and empty parts are
            // stepped over first. Parts of 10, 0 and 5 bytes with a large buffer give the results
            // 10, 5 and 0.
            while (part < 3 && offset == parts[part].size()) {
                ++part;
                offset = 0;
            }
            if (part == 3) return 0;
            const std::size_t count = std::min(parts[part].size() - offset, std::size_t(size));
            std::memcpy(buffer, parts[part].data() + offset, count);
            offset += count;
            return int(count);
        },
        path);
    Document document;
    Scanner(reader).scan(document);
    // items is a member of a local, which a plain return would copy, and a KeptItem can only be
    // moved.
    return std::move(document.items);
}

// Events run after every megabyte read.
constexpr std::size_t kKeepAliveBytes = 1u << 20;

// The document read in pieces side by side; false when it is to be read in
// one piece instead.
bool scanInPieces(Document& document, const std::function<void()>& keepAlive,
                  const XmlPieces::Sizes& sizes) {
    // Outside the try block: a file that cannot be opened raises SafeXmlError here and does not
    // lead to a second attempt.
    const SafeXmlReader::Source source = SafeXmlReader::openFileSource(document.path);
    XmlPieces::Cutting cutting;
    cutting.sizes = sizes;
    cutting.itemName = "CorpDetail";
    try {
        // Each piece is parsed into a vector of its own; only the second callback adds to the
        // shared document.
        XmlPieces::Reader<std::vector<KeptItem>> reader(
            [path = document.path](std::string_view opening, std::string_view piece,
                                   std::string_view closing) {
                return scanPiece(path, opening, piece, closing);
            },
            [&](std::vector<KeptItem>& items) {
                for (KeptItem& item : items) document.items.push_back(std::move(item));
            },
            cutting, keepAlive);
        std::vector<char> buffer(256 * 1024);
        std::size_t sinceKeepAlive = 0;
        for (;;) {
            const int got = source(buffer.data(), int(buffer.size()));
            if (got < 0) return false;  // the read in one piece reports it
            if (got == 0) break;
            reader.feed(buffer.data(), std::size_t(got));
            sinceKeepAlive += std::size_t(got);
            if (keepAlive && sinceKeepAlive >= kKeepAliveBytes) {
                sinceKeepAlive = 0;
                keepAlive();
            }
        }
        reader.finish();
        return true;
    } catch (const XmlPieces::ReadWhole&) {
        return false;
    }
}

}  // namespace

}  // namespace XmlForImport

TXMLForImportDATAType LoadPackageData(const QString& path, JobProgress* progress,
                                      const XmlPieces::Sizes& sizes) {
    SafeXmlReader::prepareLibrary();
    auto document = std::make_shared<Document>();
    document->path = path;
    std::function<void()> keepAlive;
    if (progress) keepAlive = [progress] { progress->keepAlive(); };
    if (!XmlForImport::scanInPieces(*document, keepAlive, sizes)) {
        // The attempt in pieces may have stored items before it gave up. Left in place, they would
        // appear twice and shift the indexes that expandItem relies on.
        document->items.clear();
        auto reader = SafeXmlReader::openFile(path, keepAlive);
        Scanner(*reader).scan(*document);
    }
    return TXMLForImportDATAType(std::move(document));
}
