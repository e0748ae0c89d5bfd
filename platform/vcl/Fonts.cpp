#include "platform/vcl/Fonts.h"

#include <QFont>
#include <QFontDatabase>

namespace vcl {
namespace {

bool IsGothic(const QString& family) {
    return family.contains(QStringLiteral("Gothic"), Qt::CaseInsensitive) ||
           family.contains(QStringLiteral("ゴシック")) || family.contains(QStringLiteral("Sans"), Qt::CaseInsensitive);
}

// A proportional face: "P" before "Gothic" (IPAPGothic, VL PGothic, TakaoPGothic) or a sans family,
// which is proportional by nature; the fixed-pitch gothics come after.
bool IsProportional(const QString& family) {
    return family.contains(QStringLiteral("PGothic"), Qt::CaseInsensitive) ||
           family.contains(QStringLiteral("Pゴシック")) ||
           (family.contains(QStringLiteral("Sans"), Qt::CaseInsensitive) &&
            !family.contains(QStringLiteral("Mono"), Qt::CaseInsensitive));
}

// The face in first leads the list even when it is not installed. With proportional true,
// "TakaoPGothic" goes to primary and "Noto Sans Mono CJK JP" to secondary, because "Mono" cancels
// "Sans"; with false they swap.
QStringList Substitutes(const QString& first, bool proportional) {
    QStringList primary{first}, secondary;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
        if (family == first || !IsGothic(family)) continue;
        (IsProportional(family) == proportional ? primary : secondary) << family;
    }
    return primary + secondary;
}

}  // namespace

QStringList InstallFontSubstitutes() {
    const QStringList proportional = Substitutes(QStringLiteral("IPAPGothic"), true);
    const QStringList fixed = Substitutes(QStringLiteral("IPAGothic"), false);
    // Both spellings are registered because Qt looks substitutes up by family name.
    for (const QString& face : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")}) {
        QFont::insertSubstitutions(face, proportional);
    }
    for (const QString& face : {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic")}) {
        QFont::insertSubstitutions(face, fixed);
    }
    return QFont::substitutes(QStringLiteral("ＭＳ Ｐゴシック"));
}

}  // namespace vcl
