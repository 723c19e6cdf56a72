#include <QCollator>
#include <QTime>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>

#include "licence/LicenseList.h"
#include "licence/LicenseListParts.h"
#include "licence/ValidityDate.h"

using namespace LicenseListParts;

namespace {

// STATUS as a number: optional sign and ASCII digits; anything else sorts
// before every number.
qint64 statusNumber(QStringView text) {
    qsizetype at = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    if (at == text.size() || text.size() - at > 18) return std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') return std::numeric_limits<qint64>::min();
        value = value * 10 + (text[at].unicode() - u'0');
    }
    return text.startsWith(u'-') ? -value : value;
}

constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

// Reads two ASCII digits at `at`; -1 for anything else.
int twoDigits(QStringView text, qsizetype at) {
    if (at + 2 > text.size()) return -1;
    const char16_t high = text[at].unicode();
    const char16_t low = text[at + 1].unicode();
    if (high < u'0' || high > u'9' || low < u'0' || low > u'9') return -1;
    return (high - u'0') * 10 + (low - u'0');
}

// The seconds of " HH:mm:ss" after a stamp's date; 0 for anything else.
int secondOfDay(QStringView rest) {
    if (rest.size() != 9 || rest[0] != u' ' || rest[3] != u':' || rest[6] != u':') return 0;
    const QTime time(twoDigits(rest, 1), twoDigits(rest, 4), twoDigits(rest, 7));
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0;
}

// A date column's text as seconds from the start of the calendar, or kNoDate
// for a text that names no day. End dates are read as printing reads them;
// the last update as the grid shows it, its time ordering the stamps of one day.
qint64 dateKey(int field, QStringView text) {
    QStringView date = text;
    int second = 0;
    if (field == LicenseList::LAST_UPDATE_TIME) {
        date = LicenseList::shownUpdateDate(text);
        second = secondOfDay(text.mid(date.size()));
    }
    const QDate day = ValidityDate::read(date);
    return day.isValid() ? day.toJulianDay() * 86400 + second : kNoDate;
}

// The records in the order of their sort keys, equal keys in the order of
// the records, and each record's rank: the place of the first record with an
// equal key. A sample of the keys cuts the order into buckets, which are
// filled and then sorted on several threads; a key equal to a sample key
// goes to a bucket of its own that needs no sorting.
std::pair<std::vector<int>, std::vector<qint64>> orderOf(
    const std::vector<const QCollatorSortKey*>& keys) {
    const size_t n = keys.size();
    std::vector<qint64> ranks(n);
    if (n == 0) return {};
    auto compare = [&](size_t a, size_t b) { return keys[a]->compare(*keys[b]); };

    std::vector<size_t> splitters;
    const size_t samples = std::min<size_t>(n, 1023);
    for (size_t i = 0; i < samples; ++i)
        splitters.push_back(i * n / samples + (i * 7919) % (n / samples));
    std::sort(splitters.begin(), splitters.end(),
              [&](size_t a, size_t b) { return compare(a, b) < 0; });
    splitters.erase(std::unique(splitters.begin(), splitters.end(),
                                [&](size_t a, size_t b) { return compare(a, b) == 0; }),
                    splitters.end());

    // Bucket 2j holds the keys between splitters j-1 and j; 2j+1 those equal to splitter j.
    std::vector<quint32> bucketOf(n);
    inParallel(n, 2000, [&](size_t first, size_t last) {
        for (size_t record = first; record < last; ++record) {
            size_t low = 0;
            size_t high = splitters.size();
            quint32 bucket = 0;
            for (;;) {
                if (low >= high) {
                    bucket = quint32(2 * low);
                    break;
                }
                const size_t middle = (low + high) / 2;
                const int c = compare(record, splitters[middle]);
                if (c == 0) {
                    bucket = quint32(2 * middle + 1);
                    break;
                }
                if (c < 0)
                    high = middle;
                else
                    low = middle + 1;
            }
            bucketOf[record] = bucket;
        }
    });
    const size_t buckets = 2 * splitters.size() + 1;
    std::vector<size_t> start(buckets + 1, 0);
    for (quint32 bucket : bucketOf) ++start[bucket + 1];
    for (size_t bucket = 0; bucket < buckets; ++bucket) start[bucket + 1] += start[bucket];
    std::vector<int> order(n);
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t record = 0; record < n; ++record) order[next[bucketOf[record]]++] = int(record);
    }
    inParallel(buckets, 16, [&](size_t first, size_t last) {
        for (size_t bucket = first; bucket < last; ++bucket) {
            const auto from = order.begin() + qsizetype(start[bucket]);
            const auto to = order.begin() + qsizetype(start[bucket + 1]);
            if (bucket % 2 == 0)
                std::sort(from, to, [&](int a, int b) {
                    const int c = compare(size_t(a), size_t(b));
                    return c < 0 || (c == 0 && a < b);
                });
            for (auto at = from; at != to; ++at) {
                const size_t place = size_t(at - order.begin());
                const bool same =
                    at != from && (bucket % 2 == 1 || compare(size_t(*at), size_t(*(at - 1))) == 0);
                ranks[size_t(*at)] = same ? ranks[size_t(*(at - 1))] : qint64(place);
            }
        }
    });
    return {std::move(order), std::move(ranks)};
}

}  // namespace

void LicenseList::makeDateOrder(int field, FieldOrder& order) {
    const size_t n = records_.size();
    std::vector<qint64> keys(n);
    inParallel(n, 20000, [&](size_t first, size_t last) {
        for (size_t record = first; record < last; ++record)
            keys[record] = dateKey(field, recordView(int(record), field));
    });
    std::vector<int> dated;
    std::vector<int> undated;
    for (size_t record = 0; record < n; ++record)
        (keys[record] == kNoDate ? undated : dated).push_back(int(record));
    std::stable_sort(dated.begin(), dated.end(),
                     [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    order.ascending = dated;
    order.ranks.assign(n, 0);
    for (size_t place = 0; place < dated.size(); ++place) {
        const size_t record = size_t(dated[place]);
        const bool same = place > 0 && keys[size_t(dated[place - 1])] == keys[record];
        order.ranks[record] = same ? order.ranks[size_t(dated[place - 1])] : qint64(place);
    }
    order.reversible = dated.size();

    // The texts that name no day, by the collator as the text fields sort.
    std::vector<std::optional<QCollatorSortKey>> textKeys(undated.size());
    inParallel(undated.size(), 2000, [&](size_t first, size_t last) {
        const QCollator collator = listCollator();
        for (size_t at = first; at < last; ++at)
            textKeys[at] = collator.sortKey(unsharedText(recordView(undated[at], field)));
    });
    std::vector<const QCollatorSortKey*> byText;
    byText.reserve(undated.size());
    for (const std::optional<QCollatorSortKey>& key : textKeys) byText.push_back(&*key);
    const auto [textOrder, textRanks] = orderOf(byText);
    for (size_t place = 0; place < textOrder.size(); ++place) {
        const int record = undated[size_t(textOrder[place])];
        order.ascending.push_back(record);
        order.ranks[size_t(record)] = qint64(dated.size()) + textRanks[size_t(textOrder[place])];
    }
}

const LicenseList::FieldOrder& LicenseList::fieldOrder(int field) {
    FieldOrder& order = orders_[size_t(field)];
    if (order.ascending.size() == records_.size()) return order;
    order.reversible = records_.size();
    if (field == LAST_UPDATE_TIME || field == LICENSE_END_DATE || field == GSP_END_DATE) {
        makeDateOrder(field, order);
        return order;
    }
    if (field == STATUS) {
        // By the stored number; a NULL or any other text comes first.
        order.ranks.assign(records_.size(), 0);
        for (size_t record = 0; record < records_.size(); ++record)
            order.ranks[record] = (records_[record].nulls & bit(STATUS))
                                      ? std::numeric_limits<qint64>::min()
                                      : statusNumber(recordView(int(record), STATUS));
        order.ascending.resize(records_.size());
        std::iota(order.ascending.begin(), order.ascending.end(), 0);
        std::stable_sort(order.ascending.begin(), order.ascending.end(), [&](int a, int b) {
            return order.ranks[size_t(a)] < order.ranks[size_t(b)];
        });
        return order;
    }
    // Keys the reading left unmade are made now.
    const size_t k = size_t(std::find(kTextSortFields.begin(), kTextSortFields.end(), field) -
                            kTextSortFields.begin());
    inParallel(batches_.size(), 1, [&](size_t first, size_t last) {
        const QCollator collator = listCollator();
        for (size_t b = first; b < last; ++b) {
            Batch& batch = *batches_[b];
            if (batch.keys[k].size() != batch.recordOf.size())
                makeKeys(batch, k, collator,
                         [&](size_t row) { return recordView(batch.recordOf[row], field); });
        }
    });
    std::vector<const QCollatorSortKey*> keys(records_.size());
    for (const std::unique_ptr<Batch>& batch : batches_)
        for (size_t row = 0; row < batch->recordOf.size(); ++row)
            keys[size_t(batch->recordOf[row])] = &batch->keys[k][row];
    std::tie(order.ascending, order.ranks) = orderOf(keys);
    // The order holds all that the sorts by this field need.
    inParallel(batches_.size(), 1, [&](size_t first, size_t last) {
        for (size_t b = first; b < last; ++b)
            std::vector<QCollatorSortKey>().swap(batches_[b]->keys[k]);
    });
    return order;
}

void LicenseList::sort(int field, Qt::SortOrder order) {
    if (!isSortable(field)) return;
    const FieldOrder& by = fieldOrder(field);
    std::vector<char> shown(records_.size(), 0);
    for (int record : shown_) shown[size_t(record)] = 1;
    const size_t count = shown_.size();
    shown_.clear();
    shown_.reserve(count);
    auto take = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; ++at)
            if (shown[size_t(by.ascending[at])]) shown_.push_back(by.ascending[at]);
    };
    if (order == Qt::AscendingOrder) {
        take(0, by.ascending.size());
    } else {
        // The runs of equal keys from the last, each kept in the base order.
        size_t end = by.reversible;
        while (end > 0) {
            const qint64 rank = by.ranks[size_t(by.ascending[end - 1])];
            size_t begin = end - 1;
            while (begin > 0 && by.ranks[size_t(by.ascending[begin - 1])] == rank) --begin;
            take(begin, end);
            end = begin;
        }
        take(by.reversible, by.ascending.size());
    }
    sortField_ = field;
    sortOrder_ = order;
}
