/*
 * Turns the window's conditions into result files. runQuery selects sj, brings its index into step
 * and copies the matching records into cx; a second condition is then tested on cx, current by
 * that time, and its matches go into cx1. copyMatches chooses the way to copy: text fields are
 * compared as text by a PronunciationMatcher, dates and other kinds record by record through
 * recordTest. The index only narrows what is tested and does not decide a match.
 */
#include "query/core/Query.h"

#include "store/core/DataFiles.h"
#include "store/core/ReadingKeys.h"
#include "store/core/Text.h"

#include <array>
#include <memory>

namespace query {

// The order of the entries gives the item numbers in both lists. An index outside 0 to 7, such as
// the -1 of a list without a choice, throws std::out_of_range. Strictness has no effect on the two
// date fields, because only text conditions build a matcher.
const QueryField& queryField(int index) {
    static const std::array<QueryField, kFieldCount> kFields = {{
        {QStringLiteral("新生儿姓名"), QStringLiteral("新生儿姓名"), QStringLiteral("姓名"), false,
         Strictness::Strict},
        {QStringLiteral("出生时间"), QStringLiteral("出生时间"), QStringLiteral("出生时间"), true,
         Strictness::Strict},
        {QStringLiteral("性别"), QStringLiteral("性别"), QStringLiteral("性别"), false,
         Strictness::Loose},
        {QStringLiteral("健康状况"), QStringLiteral("健康状况"), QStringLiteral("健康状况"), false,
         Strictness::Loose},
        {QStringLiteral("母亲姓名"), QStringLiteral("母亲姓名"), QStringLiteral("母亲姓名"), false,
         Strictness::Loose},
        {QStringLiteral("父亲姓名"), QStringLiteral("父亲姓名"), QStringLiteral("父亲姓名"), false,
         Strictness::Loose},
        {QStringLiteral("出生医院"), QStringLiteral("出生医院"), QStringLiteral("出生医院"), false,
         Strictness::Loose},
        {QStringLiteral("签发日期"), QStringLiteral("签发日期"), QStringLiteral("签发日期"), true,
         Strictness::Strict},
    }};
    return kFields.at(static_cast<size_t>(index));
}

QString conditionText(const QString& typed) {
    QString text = typed;
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x3000));
    return text;
}

// The text 张三 for item 0 gives [姓名]等于[张三], and as a second condition 且[姓名]等于[张三]. The text appears
// as typed, spaces included.
QString describe(const QueryCondition& condition, bool second) {
    const QueryField& field = queryField(condition.field);
    const QString value = field.dateRange
                              ? store::formatDate(condition.from) + QStringLiteral("至") +
                                    store::formatDate(condition.to)
                              : condition.typed;
    return (second ? QStringLiteral("且[") : QStringLiteral("[")) + field.described +
           (field.dateRange ? QStringLiteral("]介于[") : QStringLiteral("]等于[")) + value +
           QStringLiteral("]");
}

namespace {

// Positions count from 1, so 0 is free to mean that the file has no such field. If a name occurred
// twice, the last one would count.
int positionOf(const QString& name, const store::FieldList& fields) {
    int position = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            position = i + 1;
    }
    return position;
}

}  // namespace

store::Condition recordTest(const QueryCondition& condition, const store::FieldList& fields) {
    const QueryField& field = queryField(condition.field);
    const int position = positionOf(field.field, fields);
    if (field.dateRange) {
        // Whole days: from 00:00:00 of the first to 23:59:59 of the last.
        return [position, from = condition.from, to = condition.to](const store::Record& record) {
            const QDate day = record.value(position).toDateTime().date();
            // A record without a readable date gives an invalid day and does not match. With from
            // later than to, nothing matches.
            return day.isValid() && from <= day && day <= to;
        };
    }
    // Copies of the returned test share this one matcher instead of each copying its syllable
    // sets.
    auto matcher = std::make_shared<const PronunciationMatcher>(conditionText(condition.typed),
                                                                field.strictness);
    return [position, matcher](const store::Record& record) {
        return matcher->matches(record.value(position).toString());
    };
}

store::IndexFields indexFields(const store::FieldList& fields) {
    store::IndexFields index;
    for (int i = 0; i < kFieldCount; ++i) {
        const int position = positionOf(queryField(i).field, fields);
        // Fields the file lacks are left out, and the rest are sorted by how they are searched.
        if (position > 0)
            (queryField(i).dateRange ? index.dates : index.texts).push_back(position);
    }
    return index;
}

std::optional<std::vector<qint64>> candidates(const store::RecordStore& store,
                                              const QueryCondition& condition) {
    const QueryField& field = queryField(condition.field);
    const int position = positionOf(field.field, store.fields());
    // No list means that every record has to be tested; an empty list would say that none can
    // match.
    if (position == 0)
        return std::nullopt;
    if (field.dateRange)
        return store.dateIds(position, condition.from, condition.to);
    return store.keyedIds(
        position,
        keysOf(PronunciationMatcher(conditionText(condition.typed), field.strictness), position));
}

// Builds a key for each combination of tokens at the first two places, together with the full
// length: 2 tokens and 3 tokens give 6 keys. Token 0 stands in for a place the pattern does not
// have. Characters from the third on are not part of a key, so records found by key still need the
// full test.
std::vector<qint64> keysOf(const PronunciationMatcher& matcher, int position) {
    const size_t length = matcher.length();
    const std::vector<std::uint32_t> none = {0};
    const std::vector<std::uint32_t> first = length > 0 ? matcher.tokens(0) : none;
    const std::vector<std::uint32_t> second = length > 1 ? matcher.tokens(1) : none;
    std::vector<qint64> keys;
    keys.reserve(first.size() * second.size());
    for (std::uint32_t a : first) {
        for (std::uint32_t b : second)
            keys.push_back(store::keys::key(position, static_cast<qsizetype>(length), a, b));
    }
    return keys;
}

namespace {

// Each failure in runQuery leaves through here, so no result file stays open and sj is selected
// again.
QueryOutcome failed(store::RecordStore& store, const QString& error) {
    store.close(QStringLiteral("cx"));
    store.close(QStringLiteral("cx1"));
    store.select(QStringLiteral("sj"));
    return {false, error, {}};
}

// Copies the records of the current file that meet the condition into target; `indexed`: the
// query index of the file is in step and may narrow the records tested.
bool copyMatches(store::RecordStore& store, const QString& target, const QueryCondition& condition,
                 bool indexed) {
    const QueryField& field = queryField(condition.field);
    const int position = positionOf(field.field, store.fields());
    // These cases are tested on whole records: date ranges, a field the file lacks and fields not
    // stored as text.
    if (field.dateRange || position == 0 ||
        store.fields()[position - 1].kind != store::FieldKind::Text) {
        // A date range is narrowed by the stored texts even where no index is in step.
        const auto found = indexed || field.dateRange ? candidates(store, condition)
                                                      : std::optional<std::vector<qint64>>();
        // A null pointer stands for no narrowing. The list itself is a local that lives until the
        // copy returns.
        return store.copyMatching(target, recordTest(condition, store.fields()), {field.field},
                                  found ? &*found : nullptr);
    }
    // SQLite tests the text as it copies: each record is read once and none decoded.
    auto matcher = std::make_shared<const PronunciationMatcher>(conditionText(condition.typed),
                                                                field.strictness);
    // keysOf gives at least one key even for an empty pattern, so an empty list here can only mean
    // that the index is not used.
    return store.copyMatchingText(
        target, position, [matcher](QStringView text) { return matcher->matches(text); },
        indexed ? keysOf(*matcher, position) : std::vector<qint64>());
}

}  // namespace

QueryOutcome runQuery(store::RecordStore& store, const store::DataPaths& paths,
                      const QueryCondition& first, const std::optional<QueryCondition>& second,
                      const store::IndexProgress& progress) {
    const QString cx = QStringLiteral("cx");
    const QString cx1 = QStringLiteral("cx1");
    // Both files are made again at the same paths, so older ones are closed before anything is
    // written.
    store.close(cx);
    store.close(cx1);
    if (!store.select(QStringLiteral("sj")))
        return failed(store, store.lastError());
    store.first();
    // Without an index (it could not be written) every record is tested, as it always may be.
    const bool indexed = store.ensureIndex(indexFields(store.fields()), progress);
    // The result files were made just now by this run: their header is checked, not every page.
    if (!copyMatches(store, paths.cx(), first, indexed) ||
        !store.open(paths.cx(), cx, store::OpenCheck::Header)) {
        return failed(store, store.lastError());
    }
    QString description = describe(first, false);
    if (second) {
        // cx is current now, so this pass keeps only those of its records that meet the second
        // condition too. The index was brought into step for sj, not for cx, hence the false
        // below.
        store.first();
        if (!copyMatches(store, paths.cx1(), *second, false) ||
            !store.open(paths.cx1(), cx1, store::OpenCheck::Header)) {
            return failed(store, store.lastError());
        }
        description += describe(*second, true);
    }
    return {true, {}, description};
}

}  // namespace query
