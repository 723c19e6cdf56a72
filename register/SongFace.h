#pragma once

#include <QStringList>

// The Song face the certificate and the editor's captions are set in. The
// office's own SimSun wins where it is installed; elsewhere AR PL UMing has
// the same metrics (Latin characters half an em wide), which the spaces laid
// out in the certificate values rely on.
namespace SongFace {

const QStringList& families();

// The family named first, then the Song faces that stand in for it.
QStringList familiesAfter(const QStringList& first);

}  // namespace SongFace
