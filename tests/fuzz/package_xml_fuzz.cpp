// LoadPackageData over any bytes: the document is written to a file, read,
// and every item's leaves are asked for (the parts read again from the file
// for the first items too).
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/Failure.h"
#include "exchange/package/XmlForImport.h"

namespace {

const std::string& documentPath() {
    static const std::string path = "/dev/shm/package_xml_fuzz." + std::to_string(getpid());
    return path;
}

void readItem(const TXMLForImportCorpDetailType& item, bool whole) {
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
    if (!whole) return;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(documentPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const auto package = LoadPackageData(QString::fromStdString(documentPath()));
        for (int i = 0; i < package.Count(); ++i) readItem(package.CorpDetail(i), i < 3);
    } catch (const Failure&) {
    }
    unlink(documentPath().c_str());
    return 0;
}
