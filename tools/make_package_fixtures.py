#!/usr/bin/python3
"""Writes the small data packages of the package import tests into the folder
given as the only argument (tests/exchange/package/fixtures): real ZIP
archives made with Python's zipfile, names written as raw bytes where the
packages of the offices carry GBK names, encrypted entries by Info-ZIP's zip,
and a few archives patched byte by byte after writing."""

import gzip
import os
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

LIST_A = """id corp_belongto corp_name reg_address postalcode charter_member linkman_name
corp_fax linkman_phone corp_type reg_bankroll corporation_id corp_principal_id
quality_principal_id quality_organ_principal_id corporation_name corp_principal_name
quality_principal_name quality_organ_principal_name corporation_idcard corp_principal_idcard
qual_principal_idcard qual_organ_principal_idcard working_scope working_mode lastyear_sale
launch_date corp_basal_circs corp_work_force control_human_num certified_apot_num
director_apot_num subdirec_apot_num charge_apot_num apothecary_num practitioner_num
bachelor_num storehouse_area storehouse_cold_area storehouse_normal_area storehouse_shady_area
storehouse_special_area drink_eara sendoff_eara conserve_area working_room_eara
assistant_room_eara office_room_eara room_remark card_id card_serial_id card_date
card_avail_date hickey_tot_eare hickey_working_eare hickey_storehouse_eare hickey_office_eare
zonecode is_city transform_status corp_id if_head head_name apply_type apply_time status
working_room storage_condition""".split()

LIST_B = """id monitor_org_id location_org_id drug_license_num drug_flow_num drug_date
inst_license_num inst_flow_num inst_date gsp_license_num gsp_flow_num gsp_date status
record_num record_date record_flow_num drug_begin_date drug_end_date inst_begin_date
inst_end_date gsp_begin_date gsp_end_date transform_status approve_log""".split()

LIST_C = """OID tid corp_id old_corp_name old_reg_address old_corp_belongto old_working_scope
old_working_mode old_card_id old_corp_type old_hickey_working_eare old_hickey_storehouse_eare
old_hickey_office_eare old_hickey_tot_eare old_corporation_id old_corp_principal_id
old_quality_principal_id old_corporation_name old_corp_principal_name old_quality_principal_name
old_corporation_idcard old_corp_principal_idcard old_qual_principal_idcard new_corp_name
new_reg_address new_corp_belongto new_working_scope new_working_mode new_card_id new_corp_type
new_hickey_working_eare new_hickey_storehouse_eare new_hickey_office_eare new_hickey_tot_eare
new_corporation_id new_corp_principal_id new_quality_principal_id new_corporation_name
new_corp_principal_name new_quality_principal_name new_corporation_idcard
new_corp_principal_idcard new_qual_principal_idcard identifier change_date transform_status
apply_id trins_id""".split()

LIST_D = """OID tid corp_id worker_name worker_year worker_degree worker_technical_title
worker_idcard worker_station worker_dept worker_specialty worker_if_apothecary
worker_apothecary_cardid worker_cardid_date worker_remark transform_status apply_id
worker_if_practitioner zone_code flag corp""".split()

assert (len(LIST_A), len(LIST_B), len(LIST_C), len(LIST_D)) == (68, 24, 48, 21)


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def leaves(names, values):
    return "".join(f"<{n}>{escape(values.get(n, ''))}</{n}>" for n in names)


def corp_detail(info, add, storehouses=(), workers=({"worker_name": "张三"},)):
    """One CorpDetail with every element of the format."""
    stores = "".join(
        f"<C_c_storehouse_info><corp_id>{escape(info.get('id', ''))}</corp_id>"
        f"<address>{escape(a)}</address></C_c_storehouse_info>" for a in storehouses)
    people = "".join(f"<C_c_worker_info>{leaves(LIST_D, w)}</C_c_worker_info>" for w in workers)
    return ("<CorpDetail>"
            f"<C_c_corp_info>{leaves(LIST_A, info)}</C_c_corp_info>"
            f"<S_c_corp_add>{leaves(LIST_B, add)}</S_c_corp_add>"
            "<C_c_change_info_list><C_c_change_info>"
            f"{leaves(LIST_C, {'OID': 'C1', 'old_corp_name': info.get('corp_name', '')})}"
            "</C_c_change_info></C_c_change_info_list>"
            "<C_c_belong_info_list>belong</C_c_belong_info_list>"
            "<C_c_equipment_info_list></C_c_equipment_info_list>"
            "<C_c_product_info_list/><C_c_rule_info_list/>"
            f"<C_c_storehouse_info_list>{stores}</C_c_storehouse_info_list>"
            "<C_c_storehouse_change_list/>"
            f"<C_c_worker_info_list>{people}</C_c_worker_info_list>"
            "</CorpDetail>\n")


def document(details, encoding="UTF-8", declared=None):
    declared = declared or encoding
    text = f'<?xml version="1.0" encoding="{declared}"?>\n<DATA>\n' + "".join(details) + "</DATA>\n"
    return text.encode(encoding)


ENTERPRISES = [
    corp_detail(
        {"id": "E1", "corp_name": "康 宁 大药房", "reg_address": "南京路 1 号",
         "corporation_name": "李 四", "corp_principal_name": "王五", "quality_principal_name": "赵六",
         "working_scope": "中成药、化学药制剂", "working_mode": "零售连锁(直营)"},
        {"monitor_org_id": "江宁区食品药品监督管理局", "drug_license_num": "苏ＤＡ０２５０１２３",
         "drug_date": "2012-03-29 00:00:00", "drug_begin_date": "2012-03-29 00:00:00",
         "drug_end_date": "2017-03-28 00:00:00", "gsp_license_num": "A-SU-12-0001",
         "gsp_date": "2012-05-01 00:00:00", "gsp_end_date": "2017-04-30", "status": " 4 "},
        storehouses=["一号库", "", "NULL", "二号库"]),
    corp_detail(
        {"id": "E2", "corp_name": "仁和医药有限公司", "working_mode": "批发（非法人）",
         "reg_address": "null"},
        {"monitor_org_id": "江宁区食品药品监督管理局", "drug_license_num": "苏AA0250002",
         "drug_date": "2013-01-05", "status": "04"}),
    corp_detail({"id": "E3", "corp_name": "  "}, {"drug_license_num": "苏AA0250003"}),
]


class RawName(zipfile.ZipInfo):
    """An entry whose name goes into the archive as the given bytes, with or
    without the UTF-8 flag."""

    def __init__(self, raw, utf8_flag=False, **kwargs):
        super().__init__(raw.decode("latin-1"), **kwargs)
        self.raw = raw
        self.utf8_flag = utf8_flag

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits | (0x800 if self.utf8_flag else 0)


def entry(name, mode=0o100644):
    info = zipfile.ZipInfo(name, date_time=(2013, 6, 1, 9, 30, 0))
    info.create_system = 3
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in entries:
            if isinstance(info, str):
                info = entry(info)
            if isinstance(info, RawName):
                info.date_time = (2013, 6, 1, 9, 30, 0)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 0
            archive.writestr(info, data)


def patch(path, edit):
    data = bytearray(open(path, "rb").read())
    edit(data)
    open(path, "wb").write(data)


def headers(data):
    """Offsets of the local headers and the central directory headers."""
    local = [i for i in range(len(data) - 3) if data[i:i + 4] == b"PK\x03\x04"]
    central = [i for i in range(len(data) - 3) if data[i:i + 4] == b"PK\x01\x02"]
    return local, central


def main(folder):
    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)
    one = document(ENTERPRISES[:1])

    write(out("enterprises.unc"), [
        ("readme.txt", b"package notes\n"),
        ("data.xml", document(ENTERPRISES)),
        ("photos/", b""),
        ("photos/front.txt", b"a picture\n"),
    ])

    gbk_text = ENTERPRISES[0].replace("康 宁 大药房", "珺镕大药房")
    write(out("gbk-names.zip"), [
        (RawName("企业数据.xml".encode("gbk")), document([gbk_text], "gbk", declared="gb2312")),
        (RawName("附件\\说明.txt".encode("gbk")), "说明".encode("gbk")),
    ])
    write(out("utf8-names.zip"), [
        (RawName("标记.txt".encode("utf-8"), utf8_flag=True), b"flagged\n"),
        (RawName("无标记.txt".encode("utf-8")), b"valid UTF-8 without the flag\n"),
        ("data.xml", one),
    ])

    with zipfile.ZipFile(out("empty.zip"), "w"):
        pass
    write(out("subfolder.zip"), [("sub/data.xml", one)])
    write(out("subfolder-backslash.zip"), [(RawName(b"sub\\data.xml"), one)])

    # Sorted ASCII case-insensitively then byte by byte: "A.XML" comes first.
    pick = lambda name: document([corp_detail({"corp_name": name}, {"drug_license_num": name})])
    write(out("several.zip"), [
        ("tmp.xml", pick("tmp")), ("b.xml", pick("b")), ("a.xml", pick("a")),
        ("A.XML", pick("A")), ("a.xml.txt", b"not xml"), ("c.xml/", b""),
    ])

    # The later of two entries of one name replaces the earlier.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        write(out("duplicate.zip"), [("data.xml", pick("first")), ("data.xml", pick("second"))])

    write(out("gzip-inside.zip"), [("tmp.xml", gzip.compress(one, mtime=0))])

    symlink = entry("link", mode=0o120777)
    write(out("unsafe-names.zip"), [
        ("../x", b"outside"),
        ("/x", b"absolute"),
        (RawName(b"C:\\x"), b"drive"),
        (RawName(b"a\\..\\..\\x"), b"climbing"),
        (RawName(b"\\\\server\\share\\x"), b"network"),
        (symlink, b"/etc"),
        (entry("setuid.sh", mode=0o106755), b"#!/bin/sh\n"),
        (entry("private.txt", mode=0o100400), b"read only\n"),
        ("data.xml", one),
    ])

    # 1 MiB of zeros, and an entry that declares 100 bytes but gives 1 MiB.
    zeros = bytes(1024 * 1024)
    write(out("bomb.zip"), [("data.xml", one), ("zeros.bin", zeros)])
    write(out("lying-size.zip"), [("data.xml", one), ("liar.bin", zeros)])

    def understate(data):
        local, central = headers(data)
        struct.pack_into("<I", data, local[1] + 22, 100)
        struct.pack_into("<I", data, central[1] + 24, 100)
    patch(out("lying-size.zip"), understate)

    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "data.xml"), "wb").write(one)
        target = os.path.abspath(out("encrypted.zip"))
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-q", "-P", "secret", target, "data.xml"], cwd=work, check=True)

    write(out("unsupported-method.zip"), [("data.xml", one)])

    def implode(data):
        local, central = headers(data)
        struct.pack_into("<H", data, local[0] + 8, 6)
        struct.pack_into("<H", data, central[0] + 10, 6)
    patch(out("unsupported-method.zip"), implode)

    write(out("crc-error.zip"), [("data.xml", one)])

    def wrong_crc(data):
        local, central = headers(data)
        crc = zlib.crc32(one) ^ 0x5A5A5A5A
        struct.pack_into("<I", data, local[0] + 14, crc)
        struct.pack_into("<I", data, central[0] + 16, crc)
    patch(out("crc-error.zip"), wrong_crc)


if __name__ == "__main__":
    main(sys.argv[1])
