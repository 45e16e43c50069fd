// SpannedHeaderView: which spans it takes, and where it draws the spanned
// and the ordinary captions (recorded from the style while the header paints),
// also after a section is resized or hidden.

#include <QMap>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QtTest>

#include "spannedheaderview.h"
#include "testtimes.h"

namespace {

// Remembers the rectangle of every header caption drawn, by its text.
class RecordingStyle : public QProxyStyle
{
public:
    // Records each header section's rectangle, keyed by caption text and then by left edge, while
    // passing every element on to the base style so the header still paints normally.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_Header) {
            const auto *header = static_cast<const QStyleOptionHeader *>(option);
            // Keying by left edge collapses repeated draws at the same place into one entry, so a
            // span caption drawn once per covered section still leaves a single rectangle; a
            // caption drawn at two places leaves two.
            drawn[header->text].insert(header->rect.left(), header->rect);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Text -> rectangles by left edge.
    mutable QMap<QString, QMap<int, QRect>> drawn;
};

// A caption and an inclusive section range, given to setSpan before the case's own span is tried.
struct Span
{
    QString text;
    int first;
    int last;
};

// A table of `columns` columns captioned "c0", "c1", ... with its spanned header.
struct Header
{
    // The model gets its captions and is set before the spanned header is installed, since setSpan
    // is refused while the view has no model. The view is resized and shown so that sections have
    // real sizes when painted.
    explicit Header(int columns, QHeaderView::ResizeMode mode = QHeaderView::Interactive)
        : model(3, columns)
    {
        for (int c = 0; c < columns; ++c)
            model.setHeaderData(c, Qt::Horizontal, QStringLiteral("c%1").arg(c));
        view.setModel(&model);
        header = new SpannedHeaderView(&view);
        view.setHorizontalHeader(header);
        header->setSectionResizeMode(mode);
        // Parented to the header so it is deleted with it, as setStyle does not take ownership of
        // the style.
        style = new RecordingStyle;
        style->setParent(header);
        header->setStyle(style);
        view.resize(900, 300);
        view.show();
    }

    // Paints the header and returns the rectangles each caption was drawn in.
    QMap<QString, QMap<int, QRect>> paint()
    {
        // Cleared first so the result holds only what this paint drew.
        style->drawn.clear();
        // Grabbing renders the header to a pixmap, which calls drawControl for each visible
        // section.
        header->grab();
        return style->drawn;
    }
    // The one rectangle in which `text` was drawn (every section of a span draws it at the same place).
    static QRect only(const QMap<QString, QMap<int, QRect>> &drawn, const QString &text)
    {
        // A null rectangle comes back when the text was not drawn or was drawn at more than one
        // left edge, so any later comparison against it fails.
        const QMap<int, QRect> rects = drawn.value(text);
        return rects.size() == 1 ? rects.first() : QRect();
    }
    int spanWidth(int first, int last) const
    {
        // Sums section sizes from first to last inclusive; for example spanWidth(2, 5) adds the
        // sizes of sections 2, 3, 4 and 5.
        int width = 0;
        for (int s = first; s <= last; ++s)
            width += header->sectionSize(s);
        return width;
    }

    QTableView view;
    QStandardItemModel model;
    SpannedHeaderView *header = nullptr;
    RecordingStyle *style = nullptr;
};

} // namespace

// Lets QList<Span> serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Span>)

class TestSpannedHeaderView : public QObject
{
    Q_OBJECT

private slots:
    void setSpan_data();
    void setSpan();
    void spanBeforeModelIsRefused();
    void nestedSpansAreDrawnOneBandLower();
    void disjointSpansAndReplacedText();
    void spanFollowsResizedSection();
    void hiddenSectionKeepsCaptionWidth();
};

// With eight sections numbered 0 to 7, a span is taken only if it covers at least two sections
// inside that range and either nests inside or sits beside each existing span.
void TestSpannedHeaderView::setSpan_data()
{
    QTest::addColumn<QList<Span>>("existing");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("taken");

    QTest::newRow("one section") << QList<Span>() << 3 << 3 << false;
    QTest::newRow("reversed") << QList<Span>() << 4 << 3 << false;
    QTest::newRow("negative first") << QList<Span>() << -1 << 2 << false;
    QTest::newRow("past the last section") << QList<Span>() << 7 << 8 << false;
    // Sections 6 and 7 are the last two, so this range is still inside the header.
    QTest::newRow("last sections") << QList<Span>() << 6 << 7 << true;
    QTest::newRow("inside an existing one") << QList<Span>{{"A", 2, 5}} << 3 << 4 << true;
    // A new span may nest inside an existing one but not enclose it.
    QTest::newRow("enclosing an existing one") << QList<Span>{{"A", 3, 4}} << 2 << 5 << false;
    QTest::newRow("overlapping partly") << QList<Span>{{"A", 2, 5}} << 4 << 6 << false;
    QTest::newRow("beside an existing one") << QList<Span>{{"A", 2, 3}} << 4 << 5 << true;
    QTest::newRow("same range") << QList<Span>{{"A", 2, 5}} << 2 << 5 << true;
    QTest::newRow("third level") << QList<Span>{{"A", 0, 6}, {"B", 1, 5}} << 2 << 4 << true;
    // The new range shares only section 3 with the nested span B, so it is a partial overlap.
    QTest::newRow("partly over a nested one") << QList<Span>{{"A", 0, 6}, {"B", 1, 3}} << 3 << 5 << false;
}

void TestSpannedHeaderView::setSpan()
{
    QFETCH(QList<Span>, existing);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, taken);

    Header h(8);
    for (const Span &s : existing)
        QVERIFY(h.header->setSpan(s.text, s.first, s.last));
    const auto before = h.paint();
    QCOMPARE(h.header->setSpan(QStringLiteral("New"), first, last), taken);
    const auto after = h.paint();
    QCOMPARE(after.contains(QStringLiteral("New")), taken);
    // A refused span must leave every caption drawn exactly where it was.
    if (!taken)
        QCOMPARE(after, before);
}

void TestSpannedHeaderView::spanBeforeModelIsRefused()
{
    // No model is set, so the header has no sections and setSpan returns false.
    QTableView view;
    auto *header = new SpannedHeaderView(&view);
    view.setHorizontalHeader(header);
    QVERIFY(!header->setSpan(QStringLiteral("A"), 0, 1));
}

void TestSpannedHeaderView::nestedSpansAreDrawnOneBandLower()
{
    Header h(8);
    // Each nesting level adds one band of caption height to the size hint.
    const int plainHeight = h.header->sizeHint().height();
    QVERIFY(h.header->setSpan(QStringLiteral("Outer"), 2, 5));
    const int oneBand = h.header->sizeHint().height();
    QVERIFY(h.header->setSpan(QStringLiteral("Inner\ntwo lines"), 3, 4));
    const int twoBands = h.header->sizeHint().height();
    QVERIFY(oneBand > plainHeight);
    QVERIFY(twoBands - oneBand > oneBand - plainHeight); // the inner caption has two lines
    // Waited for, because the header's actual height follows the new size hint only after layout
    // runs.
    QTRY_COMPARE_WITH_TIMEOUT(h.header->height(), twoBands, TestTimes::LongWaitMs);

    const auto drawn = h.paint();
    const QRect outer = Header::only(drawn, QStringLiteral("Outer"));
    const QRect inner = Header::only(drawn, QStringLiteral("Inner\ntwo lines"));
    QCOMPARE(outer.left(), h.header->sectionViewportPosition(2));
    QCOMPARE(outer.width(), h.spanWidth(2, 5));
    QCOMPARE(outer.top(), 0);
    QCOMPARE(inner.left(), h.header->sectionViewportPosition(3));
    QCOMPARE(inner.width(), h.spanWidth(3, 4));
    // The nested band starts directly below the outer one.
    QCOMPARE(inner.top(), outer.bottom() + 1);

    // Section captions: under both bands inside the inner span, under the outer
    // band beside it, over the full height outside every span.
    const QRect c3 = Header::only(drawn, QStringLiteral("c3"));
    const QRect c5 = Header::only(drawn, QStringLiteral("c5"));
    const QRect c0 = Header::only(drawn, QStringLiteral("c0"));
    // Section 3 lies inside both spans, section 5 only inside the outer one, and section 0 outside
    // every span, so their captions start at three different heights.
    QCOMPARE(c3.top(), inner.bottom() + 1);
    QCOMPARE(c5.top(), outer.bottom() + 1);
    QCOMPARE(c0.top(), 0);
    for (const QRect &r : {c3, c5, c0})
        QCOMPARE(r.bottom(), h.header->height() - 1);
}

void TestSpannedHeaderView::disjointSpansAndReplacedText()
{
    Header h(8);
    QVERIFY(h.header->setSpan(QStringLiteral("Right"), 5, 7));
    QVERIFY(h.header->setSpan(QStringLiteral("Left"), 0, 2));
    // Setting the same range again replaces the caption and its band height instead of adding a
    // second span.
    QVERIFY(h.header->setSpan(QStringLiteral("Left, now longer\nand in two lines"), 0, 2));

    const auto drawn = h.paint();
    QVERIFY(!drawn.contains(QStringLiteral("Left")));
    QCOMPARE(Header::only(drawn, QStringLiteral("Right")).width(), h.spanWidth(5, 7));
    const QRect left = Header::only(drawn, QStringLiteral("Left, now longer\nand in two lines"));
    QCOMPARE(left.width(), h.spanWidth(0, 2));
    // The new caption's size counts: two lines make a taller band than one.
    QVERIFY(left.height() > Header::only(drawn, QStringLiteral("Right")).height());
}

void TestSpannedHeaderView::spanFollowsResizedSection()
{
    Header h(8);
    QVERIFY(h.header->setSpan(QStringLiteral("Outer"), 2, 5));
    QVERIFY(h.header->setSpan(QStringLiteral("Inner"), 3, 4));
    // The first paint lays the header out before sections are resized.
    h.paint();

    // Section 3 lies inside both spans and should widen them, while section 1 lies to the left of
    // both and should only shift them right.
    h.header->resizeSection(3, h.header->sectionSize(3) + 70);
    h.header->resizeSection(1, h.header->sectionSize(1) + 30);
    const auto drawn = h.paint();
    const QRect outer = Header::only(drawn, QStringLiteral("Outer"));
    const QRect inner = Header::only(drawn, QStringLiteral("Inner"));
    QCOMPARE(outer.left(), h.header->sectionViewportPosition(2));
    QCOMPARE(outer.width(), h.spanWidth(2, 5));
    QCOMPARE(inner.left(), h.header->sectionViewportPosition(3));
    QCOMPARE(inner.width(), h.spanWidth(3, 4));
}

void TestSpannedHeaderView::hiddenSectionKeepsCaptionWidth()
{
    // ResizeToContents lets section 6 take its width from its contents. With section 7 hidden,
    // section 6 alone must stay wide enough for the spanned caption.
    Header h(8, QHeaderView::ResizeToContents);
    const QString caption = QStringLiteral("Количество ссылок на модуль");
    QVERIFY(h.header->setSpan(caption, 6, 7));
    h.header->hideSection(7);
    // Gives the resize-to-contents pass a chance to run before painting.
    QCoreApplication::processEvents();

    const auto drawn = h.paint();
    const QRect span = Header::only(drawn, caption);
    QCOMPARE(span.left(), h.header->sectionViewportPosition(6));
    QCOMPARE(span.width(), h.header->sectionSize(6));
    QVERIFY(h.header->sectionSize(6) >= h.header->fontMetrics().horizontalAdvance(caption));
}

QTEST_MAIN(TestSpannedHeaderView)
#include "tst_spannedheaderview.moc"
