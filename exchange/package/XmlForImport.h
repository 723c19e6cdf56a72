#pragma once

#include <QString>

#include <memory>

#include "exchange/XmlPieces.h"
#include "exchange/package/XmlForImportLists.h"

class JobProgress;
struct _xmlNode;

// The typed read layer over the package document (root DATA, one CorpDetail
// per enterprise). LoadPackageData reads the document once, as a stream: it
// must be well-formed to its end, and of each CorpDetail it keeps the leaves
// of C_c_corp_info and S_c_corp_add and the storehouse items, which the
// import reads; the rest is stepped over, so memory does not grow with the
// document. The other parts (changes, workers, the text leaves of
// CorpDetail) are read again from the file when first asked for.
//
// Lookup: a child is the first direct child of its exact name; an absent one
// reads as empty text or as an empty node with no items. A collection counts
// only its item elements. A leaf's text is its text and CDATA; reading a leaf
// that holds an element fails.

namespace XmlForImport {

struct Document;
struct ExpandedItem;

#define PACKAGE_ENUMERATOR(name) name,
enum class CorpInfoLeaf { PACKAGE_CORP_INFO_LEAVES(PACKAGE_ENUMERATOR) Count };
enum class CorpAddLeaf { PACKAGE_CORP_ADD_LEAVES(PACKAGE_ENUMERATOR) Count };
enum class StorehouseInfoLeaf { PACKAGE_STOREHOUSE_INFO_LEAVES(PACKAGE_ENUMERATOR) Count };
#undef PACKAGE_ENUMERATOR

// A node whose leaves LoadPackageData kept.
class KeptLeaves {
protected:
    KeptLeaves(std::shared_ptr<const Document> document, int item, int firstSlot)
        : document_(std::move(document)), item_(item), firstSlot_(firstSlot) {}
    QString leaf(int slot, const char* name) const;

    std::shared_ptr<const Document> document_;
    int item_;
    int firstSlot_;
};

// A node of a CorpDetail read again whole from the file.
class ReadElement {
protected:
    ReadElement(std::shared_ptr<const ExpandedItem> owner, _xmlNode* node)
        : owner_(std::move(owner)), node_(node) {}
    QString leaf(const char* name) const;
    _xmlNode* child(const char* name) const;
    int countItems(const char* itemName) const;
    _xmlNode* itemAt(const char* itemName, int index) const;

    std::shared_ptr<const ExpandedItem> owner_;
    _xmlNode* node_;
};

}  // namespace XmlForImport

#define PACKAGE_KEPT_GETTER(Leaves, name) \
    QString name() const { return leaf(int(XmlForImport::Leaves::name), #name); }
#define PACKAGE_CORP_INFO_GETTER(name) PACKAGE_KEPT_GETTER(CorpInfoLeaf, name)
#define PACKAGE_CORP_ADD_GETTER(name) PACKAGE_KEPT_GETTER(CorpAddLeaf, name)
#define PACKAGE_STOREHOUSE_GETTER(name) PACKAGE_KEPT_GETTER(StorehouseInfoLeaf, name)
#define PACKAGE_READ_GETTER(name) \
    QString name() const { return leaf(#name); }

class TXMLForImportC_c_corp_infoType : private XmlForImport::KeptLeaves {
public:
    PACKAGE_CORP_INFO_LEAVES(PACKAGE_CORP_INFO_GETTER)

private:
    friend class TXMLForImportCorpDetailType;
    using KeptLeaves::KeptLeaves;
};

class TXMLForImportS_c_corp_addType : private XmlForImport::KeptLeaves {
public:
    PACKAGE_CORP_ADD_LEAVES(PACKAGE_CORP_ADD_GETTER)

private:
    friend class TXMLForImportCorpDetailType;
    using KeptLeaves::KeptLeaves;
};

class TXMLForImportC_c_storehouse_infoType : private XmlForImport::KeptLeaves {
public:
    PACKAGE_STOREHOUSE_INFO_LEAVES(PACKAGE_STOREHOUSE_GETTER)

private:
    friend class TXMLForImportC_c_storehouse_info_listType;
    using KeptLeaves::KeptLeaves;
};

class TXMLForImportC_c_storehouse_info_listType {
public:
    int Count() const { return count_; }
    TXMLForImportC_c_storehouse_infoType C_c_storehouse_info(int index) const;

private:
    friend class TXMLForImportCorpDetailType;
    TXMLForImportC_c_storehouse_info_listType(
        std::shared_ptr<const XmlForImport::Document> document, int item);
    std::shared_ptr<const XmlForImport::Document> document_;
    int item_;
    int count_;
};

class TXMLForImportC_c_change_infoType : private XmlForImport::ReadElement {
public:
    PACKAGE_CHANGE_INFO_LEAVES(PACKAGE_READ_GETTER)

private:
    friend class TXMLForImportC_c_change_info_listType;
    using ReadElement::ReadElement;
};

class TXMLForImportC_c_change_info_listType : private XmlForImport::ReadElement {
public:
    TXMLForImportC_c_change_infoType C_c_change_info() const;

private:
    friend class TXMLForImportCorpDetailType;
    using ReadElement::ReadElement;
};

class TXMLForImportC_c_worker_infoType : private XmlForImport::ReadElement {
public:
    PACKAGE_WORKER_INFO_LEAVES(PACKAGE_READ_GETTER)

private:
    friend class TXMLForImportC_c_worker_info_listType;
    using ReadElement::ReadElement;
};

class TXMLForImportC_c_worker_info_listType : private XmlForImport::ReadElement {
public:
    int Count() const;
    TXMLForImportC_c_worker_infoType C_c_worker_info(int index) const;

private:
    friend class TXMLForImportCorpDetailType;
    using ReadElement::ReadElement;
};

class TXMLForImportCorpDetailType {
public:
    TXMLForImportC_c_corp_infoType C_c_corp_info() const;
    TXMLForImportS_c_corp_addType S_c_corp_add() const;
    TXMLForImportC_c_change_info_listType C_c_change_info_list() const;
    QString C_c_belong_info_list() const;
    QString C_c_equipment_info_list() const;
    QString C_c_product_info_list() const;
    QString C_c_rule_info_list() const;
    TXMLForImportC_c_storehouse_info_listType C_c_storehouse_info_list() const;
    QString C_c_storehouse_change_list() const;
    TXMLForImportC_c_worker_info_listType C_c_worker_info_list() const;

private:
    friend class TXMLForImportDATAType;
    TXMLForImportCorpDetailType(std::shared_ptr<const XmlForImport::Document> document, int item)
        : document_(std::move(document)), item_(item) {}
    // The CorpDetail read whole, on first use.
    const std::shared_ptr<const XmlForImport::ExpandedItem>& expanded() const;
    QString expandedLeaf(const char* name) const;

    std::shared_ptr<const XmlForImport::Document> document_;
    int item_;
    mutable std::shared_ptr<const XmlForImport::ExpandedItem> expanded_;
};

class TXMLForImportDATAType {
public:
    // No document: no items.
    TXMLForImportDATAType() = default;
    int Count() const;
    TXMLForImportCorpDetailType CorpDetail(int index) const;

private:
    friend TXMLForImportDATAType LoadPackageData(const QString&, JobProgress*,
                                                 const XmlPieces::Sizes&);
    explicit TXMLForImportDATAType(std::shared_ptr<const XmlForImport::Document> document)
        : document_(std::move(document)) {}
    std::shared_ptr<const XmlForImport::Document> document_;
};

// Reads the document (root DATA) in one pass; SafeXmlError when it cannot be
// read, is not well-formed or has another root. The keep-alive of progress
// is called while it reads. A large document is parsed in pieces side by
// side, with the result of one parse of the whole (see XmlPieces).
TXMLForImportDATAType LoadPackageData(const QString& path, JobProgress* progress = nullptr,
                                      const XmlPieces::Sizes& sizes = {});
