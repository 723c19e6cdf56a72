// LoadPackageData over any bytes: the document is written to a file, read,
// and every item's leaves are asked for (the parts read again from the file
// for the first items too). Read in small pieces side by side, the document
// must give the same items, or be refused too.
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Failure.h"
#include "exchange/package/XmlForImport.h"

namespace {

// One path per process, so that parallel runs do not overwrite each other's document.
const std::string& documentPath() {
    static const std::string path = "/dev/shm/package_xml_fuzz." + std::to_string(getpid());
    return path;
}

// Asks for the leaves and drops the values; what counts is that a bad one ends in Failure and
// nothing worse. With whole false it stops after the storehouses.
void readItem(const TXMLForImportCorpDetailType& item, bool whole) {
// Each leaf has its own try, so one that fails does not keep the leaves after it from being read.
#define READ_LEAF(object, name) \
    try {                       \
        (void)object.name();    \
    } catch (const Failure&) {  \
    }
#define READ_INFO(name) READ_LEAF(item.C_c_corp_info(), name)
#define READ_ADD(name) READ_LEAF(item.S_c_corp_add(), name)
    PACKAGE_CORP_INFO_LEAVES(READ_INFO)
    PACKAGE_CORP_ADD_LEAVES(READ_ADD)
    const auto stores = item.C_c_storehouse_info_list();
    for (int i = 0; i < stores.Count(); ++i) {
        READ_LEAF(stores.C_c_storehouse_info(i), corp_id)
        READ_LEAF(stores.C_c_storehouse_info(i), address)
    }
    // The parts below are asked for just for the items the caller picks, which bounds the time
    // spent on a document with many items.
    if (!whole) return;
    // This outer try catches what the leaf macro cannot: a Failure from fetching the change, the
    // worker list or a worker. It skips the rest of the item.
    try {
        const auto change = item.C_c_change_info_list().C_c_change_info();
#define READ_CHANGE(name) READ_LEAF(change, name)
        PACKAGE_CHANGE_INFO_LEAVES(READ_CHANGE)
        const auto workers = item.C_c_worker_info_list();
        for (int i = 0; i < workers.Count(); ++i) {
            const auto worker = workers.C_c_worker_info(i);
#define READ_WORKER(name) READ_LEAF(worker, name)
            PACKAGE_WORKER_INFO_LEAVES(READ_WORKER)
        }
#define READ_DETAIL(name) READ_LEAF(item, name)
        PACKAGE_CORP_DETAIL_TEXT_LEAVES(READ_DETAIL)
    } catch (const Failure&) {
    }
}

// The items' kept leaves in short, or "(refused)".
QStringList itemsRead(const XmlPieces::Sizes& sizes) {
    // A Failure outside the inner try, as from loading, turns the whole result into one
    // "(refused)" entry, so two refusals compare equal.
    try {
        const auto package =
            LoadPackageData(QString::fromStdString(documentPath()), nullptr, sizes);
        QStringList items;
        for (int i = 0; i < package.Count(); ++i) {
            const auto item = package.CorpDetail(i);
            QString fields;
            try {
                // Name and licence number are joined with a bar, then one address per storehouse:
                // "A|L1|addr1|addr2".
                fields = item.C_c_corp_info().corp_name() + QLatin1Char('|') +
                         item.S_c_corp_add().drug_license_num();
                const auto stores = item.C_c_storehouse_info_list();
                for (int k = 0; k < stores.Count(); ++k)
                    fields += QLatin1Char('|') + stores.C_c_storehouse_info(k).address();
            } catch (const Failure&) {
                // What was gathered before the failure stays in front of the marker, so both
                // readings must also fail at the same storehouse.
                fields += QStringLiteral("(failed)");
            }
            items << fields;
        }
        return items;
    } catch (const Failure&) {
        return {QStringLiteral("(refused)")};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader takes a path, not bytes, so each input goes through a file.
    FILE* file = std::fopen(documentPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const auto package = LoadPackageData(QString::fromStdString(documentPath()));
        // Items 0, 1 and 2 are read whole, later ones in part.
        for (int i = 0; i < package.Count(); ++i) readItem(package.CorpDetail(i), i < 3);
    } catch (const Failure&) {
    }
    // The first size, 2 to the power 40, is larger than any input here, so nothing is split. The
    // second runs from 1 to 41 with the input's length: 100 bytes give 1 + 18 = 19.
    if (itemsRead({std::size_t(1) << 40, 1}) != itemsRead({1 + size % 41, 2})) std::abort();
    // Removed last, since the items and both readings above go back to the file.
    unlink(documentPath().c_str());
    return 0;
}
