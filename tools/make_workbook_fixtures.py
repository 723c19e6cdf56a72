#!/usr/bin/python3
"""Makes the workbook fixtures of the reader tests with LibreOffice headless.

The sources are the flat OpenDocument spreadsheets written below; each is
converted to .xls (Excel 97-2003) and .xlsx, and the results are kept under
tests/exchange/fixtures/ so that the tests need no office suite.
Run from anywhere: tools/make_workbook_fixtures.py (needs libreoffice-calc-nogui).
"""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape as _escape


def escape(text):
    return _escape(text, {"\"": "&quot;"})

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "exchange", "fixtures")

STYLES = """
<number:date-style style:name="N_DATE"><number:year number:style="long"/><number:text>-</number:text>
 <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="N_DATETIME"><number:year number:style="long"/><number:text>-</number:text>
 <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
 <number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>
 <number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="N_TIME"><number:hours number:style="long"/><number:text>:</number:text>
 <number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:date-style style:name="N_CJK"><number:year number:style="long"/><number:text>年</number:text>
 <number:month/><number:text>月</number:text><number:day/><number:text>日</number:text></number:date-style>
<number:number-style style:name="N_2DEC"><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>
<number:boolean-style style:name="N_BOOL"><number:boolean/></number:boolean-style>
<style:style style:name="ce_date" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_DATE"/>
<style:style style:name="ce_datetime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_DATETIME"/>
<style:style style:name="ce_time" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_TIME"/>
<style:style style:name="ce_cjk" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_CJK"/>
<style:style style:name="ce_2dec" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_2DEC"/>
<style:style style:name="ce_bool" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N_BOOL"/>
<style:style style:name="ta_hidden" style:family="table"><style:table-properties table:display="false"/></style:style>
<style:style style:name="ta_shown" style:family="table"><style:table-properties table:display="true"/></style:style>
<style:style style:name="T_bold" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
"""


def document(tables, null_date=None):
    settings = ""
    if null_date:
        settings = ('<table:calculation-settings><table:null-date table:date-value="%s"/>'
                    '</table:calculation-settings>' % null_date)
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>%s</office:automatic-styles>
<office:body><office:spreadsheet>%s%s</office:spreadsheet></office:body></office:document>
""" % (STYLES, settings, "".join(tables))


def table(name, rows, style="ta_shown"):
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(r) for r in rows)
    return '<table:table table:name="%s" table:style-name="%s">%s</table:table>' % (
        escape(name), style, body)


def s(text):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
            % escape(text))


def n(value, style=None):
    st = ' table:style-name="%s"' % style if style else ""
    return ('<table:table-cell%s office:value-type="float" office:value="%s"/>' % (st, value))


def d(value, style="ce_date"):
    return ('<table:table-cell table:style-name="%s" office:value-type="date" '
            'office:date-value="%s"/>' % (style, value))


def t(value):
    return ('<table:table-cell table:style-name="ce_time" office:value-type="time" '
            'office:time-value="%s"/>' % value)


def f(formula, value_type, value, style=None):
    st = ' table:style-name="%s"' % style if style else ""
    if value_type == "string":  # the cached text is the paragraph
        return ('<table:table-cell%s table:formula="of:=%s" office:value-type="string">'
                '<text:p>%s</text:p></table:table-cell>' % (st, escape(formula), escape(value)))
    attr = {"float": 'office:value="%s"' % value,
            "boolean": 'office:boolean-value="%s"' % value}[value_type]
    return ('<table:table-cell%s table:formula="of:=%s" office:value-type="%s" %s/>'
            % (st, escape(formula), value_type, attr))


def empty():
    return "<table:table-cell/>"


# Each row: the cell, then the text the reader must give for it.
def cells_rows():
    rows = [
        (s("text as stored"), "text as stored"),
        (s("00123"), "00123"),
        (s("企业名称（中文）"), "企业名称（中文）"),
        (n("42"), "42"),
        (n("-7"), "-7"),
        (n("123456789012345"), "123456789012345"),
        (n("1E+15"), "1E+15"),
        (n("0.1"), "0.1"),
        (n("3.14159", "ce_2dec"), "3.14159"),
        (n("0.000001"), "1E-06"),
        (f("1/3", "float", "0.333333333333333"), "0.333333333333333"),
        (f("2+3", "float", "5"), "5"),
        (d("2024-01-15"), "2024-01-15"),
        # Serial numbers as the 1900 system counts them, with its day 60.
        (n("59", "ce_date"), "1900-02-28"),
        (n("60", "ce_date"), "1900-02-29"),
        (n("61", "ce_date"), "1900-03-01"),
        (d("2024-01-15T10:30:00", "ce_datetime"), "2024-01-15 10:30:00"),
        (d("2024-01-15T00:00:00", "ce_datetime"), "2024-01-15"),
        (t("PT10H30M15S"), "10:30:15"),
        (d("2008-08-08", "ce_cjk"), "2008-08-08"),
        (f("TRUE()", "boolean", "true", "ce_bool"), "TRUE"),
        (f("FALSE()", "boolean", "false", "ce_bool"), "FALSE"),
        (f("1/0", "float", "0"), ""),
        (f("CONCATENATE(\"ab\";\"cd\")", "string", "abcd"), "abcd"),
        (f("\"\"", "string", ""), ""),
        ('<table:table-cell office:value-type="string"><text:p>plain <text:span '
         'text:style-name="T_bold">bold</text:span> end</text:p></table:table-cell>',
         "plain bold end"),
    ]
    return [[cell, s(expected) if expected else empty()] for cell, expected in rows]


def licence_rows():
    titles = ["企业名称", "注册地址", "法定代表人", "企业负责人", "质量负责人", "经营方式",
              "GSP证书编号", "GSP认证日期", "GSP证书有效期至", "经营范围", "仓库地址", "许可证号",
              "发证机关", "发证日期", "许可期限至", "是否注销", "注销日期"]
    rows = [[s(x) for x in titles]]
    rows.append([s("康宁药业有限公司"), s("新华路 1 号"), s("张三"), s("李四"), s("王五"),
                 s("批发(非法人)"), s("A-SD-001"), d("2020-05-01"), d("2025-04-30"),
                 s("中成药、化学药制剂"), s("仓库一$$仓库二"), s("鲁AA5310001"), s("某市药监局"),
                 d("2020-06-01"), d("2025-05-31"), s("否"), empty()])
    rows.append([s("仁和大药房"), s("人民路 8 号"), s("赵六"), s("钱七"), s("孙八"), s("零售"),
                 empty(), empty(), empty(), s("中成药"), empty(), s("鲁ＣＢ５３１０００２"),
                 s("某市药监局"), s("2021-01-01"), s("2026-01-01"), s("是"), s("2023-03-03")])
    rows.append([empty()] * 17)
    rows.append([s("NULL"), empty(), empty(), empty(), empty(), s("零售连锁"), empty(), empty(),
                 empty(), empty(), empty(), s("鲁DA5310003"), empty(), empty(), empty(),
                 empty(), empty()])
    return rows


def many_strings_rows():
    # Enough distinct strings that the string table runs over several
    # CONTINUE records, with long ones (narrow and wide) crossing them.
    rows = []
    for i in range(600):
        rows.append([s("字符串%04d" % i if i % 2 else "string %04d" % i)])
    rows.append([s("L" + "abcdefghij" * 900)])
    rows.append([s("长" + "中文字符串跨记录边界" * 700)])
    rows.append([s("end")])
    return rows


def sources():
    yield "cells", document([table("数值与文本", cells_rows())])
    yield "licences", document([table("许可证", licence_rows()), table("Sheet2", [[s("x")]])])
    yield "hidden_first", document([table("Hidden", [[s("hidden sheet")]], "ta_hidden"),
                                    table("Shown", [[s("shown sheet")]])])
    yield "dates1904", document([table("Sheet1", [[d("2024-01-15"), s("2024-01-15")],
                                                 [d("1904-01-02"), s("1904-01-02")]])],
                                null_date="1904-01-01")
    yield "merged", document([table("Sheet1", [
        ['<table:table-cell office:value-type="string" table:number-columns-spanned="2" '
         'table:number-rows-spanned="2"><text:p>merged</text:p></table:table-cell>',
         "<table:covered-table-cell/>", s("right")],
        ["<table:covered-table-cell/>", "<table:covered-table-cell/>", empty()],
        [empty(), empty(), s("below")]])])
    yield "many_strings", document([table("Sheet1", many_strings_rows())])


def main():
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("soffice not found: apt-get install libreoffice-calc-nogui")
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        profile = "file://" + os.path.join(work, "profile")
        for name, text in sources():
            source = os.path.join(work, name + ".fods")
            with open(source, "w", encoding="utf-8") as handle:
                handle.write(text)
            for target in ("xls:MS Excel 97", "xlsx:Calc MS Excel 2007 XML"):
                subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless",
                                "--convert-to", target, "--outdir", OUT, source],
                               check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
