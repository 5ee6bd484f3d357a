#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class IFindResultNote;

// Paints one item of the summary list: tag colour bars along the top, the thumbnail at
// the right, the summary line, the bold title, the tag chips, the date line and the
// separator along the bottom edge.
class TSummaryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ItemHeight = 84;
    static constexpr int ThumbnailSize = 75;

    struct TSource {
        std::function<IFindResultNote *(int ARow)> Note;
        std::function<bool()> ShowThumbnail;
        std::function<bool()> ShowSummary;
        // A tag name's colour, none when it has none.
        std::function<std::optional<QColor>(const QString &ATagName)> TagColor;
        std::function<QString(const QDateTime &)> DateText;
    };

    explicit TSummaryDelegate(TSource ASource, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text of the date line: updated, and the created time in brackets when it differs.
    static QString DateLineText(const IFindResultNote &ANote, const std::function<QString(const QDateTime &)> &ADateText);

    const QFont &CaptionFont() const { return FCaptionFont; }
    const QFont &TagsFont() const { return FTagsFont; }

private:
    TSource FSource;
    QFont FCaptionFont;
    QFont FTagsFont;
};
