// The intro as a component type of the scene format: every scene field read under its own name. A
// unit of its own, so that code which makes the intro without a scene does not bring the scene
// builder in.
#include "intro/boot_intro.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot {

// Teaches a scene registry to build a BootIntro by name and fill it from a scene record. The
// callback runs for an intro that already exists and copies values straight into its fields.
// Single fields go through one Read call under the member's own name, while sparks and letters are
// lists of records rebuilt element by element. Nothing is posed, played or copied here: the
// materials and sounds read below are first used by the phase and material code. A renamed key
// must change together with the scenes that use it.
void BootIntro::RegisterSceneType(Platform::SceneTypes& types) {
    // A second call on the same registry does nothing, so several start-up paths may call this
    // without agreeing on which goes first.
    if (types.HasComponent("BootIntro")) return;
    // The lambda is written inside a member function, which gives it access to the intro's private
    // fields. Moved to a free function, it would no longer compile.
    types.RegisterComponent<BootIntro>(
        "BootIntro", [](BootIntro& intro, const Platform::SceneFields& fields) {
            auto sparks = [&fields](const char* key, std::vector<Spark>& into) {
                // An absent key leaves the list as it was, while a key that is present with no
                // records empties it.
                if (!fields.Has(key)) return;
                into.clear();
                for (const Platform::SceneFields& record : fields.Records(key)) {
                    // A new Spark for each record, so that a value read for one spark can't carry
                    // over into the next.
                    Spark spark;
                    record.Read("s", spark.s);
                    record.Read("side", spark.side);
                    record.Read("speed", spark.speed);
                    record.Read("spread", spark.spread);
                    record.Read("life", spark.life);
                    record.Read("size", spark.size);
                    into.push_back(spark);
                }
            };
            // "Tela"
            fields.Read("canvas", intro.canvas);
            // Abort looks this handle and the canvas up before it turns them off, so an intro
            // without them can still be aborted.
            fields.Read("raycaster", intro.raycaster);
            fields.Read("background", intro.background);
            fields.Read("stage", intro.stage);
            // "Corte"
            fields.Read("cutLine", intro.cutLine);
            fields.Read("cutHead", intro.cutHead);
            fields.Read("slit", intro.slit);
            fields.Read("cutSparkImages", intro.cutSparkImages);
            sparks("cutSparks", intro.cutSparks);
            // "Logo"
            fields.Read("aura", intro.aura);
            fields.Read("halvesA", intro.halvesA);
            fields.Read("halvesB", intro.halvesB);
            // Also feeds the lit logo: LightOverGlow takes the seam's texture, place, colour and
            // current band from seamA, not from seamB.
            fields.Read("seamA", intro.seamA);
            fields.Read("seamB", intro.seamB);
            fields.Read("logo", intro.logo);
            // "Impacto"
            fields.Read("ring", intro.ring);
            fields.Read("impactGlow", intro.impactGlow);
            fields.Read("hitSparkImages", intro.hitSparkImages);
            sparks("hitSparks", intro.hitSparks);
            fields.Read("shake", intro.shake);
            // "Nome"
            if (fields.Has("letters")) {
                // Same rule as for the sparks: records replace the list rather than add to it, and
                // their order becomes the order of the letters.
                intro.letters.clear();
                for (const Platform::SceneFields& record : fields.Records("letters")) {
                    Letter letter;
                    record.Read("glyph", letter.glyph);
                    record.Read("glow", letter.glow);
                    record.Read("position", letter.position);
                    intro.letters.push_back(letter);
                }
            }
            fields.Read("nameY", intro.nameY);
            fields.Read("nameStroke", intro.nameStroke);
            fields.Read("nameHead", intro.nameHead);
            // "Brilho"
            fields.Read("reflex", intro.reflex);
            fields.Read("starLong", intro.starLong);
            fields.Read("starShort", intro.starShort);
            fields.Read("starDot", intro.starDot);
            fields.Read("iTop", intro.iTop);
            // "Saída"
            fields.Read("exitCut", intro.exitCut);
            fields.Read("exitCutHead", intro.exitCutHead);
            fields.Read("exit", intro.exit);
            fields.Read("exitGlow", intro.exitGlow);
            fields.Read("exitHalfA", intro.exitHalfA);
            fields.Read("exitHalfB", intro.exitHalfB);
            fields.Read("exitStageA", intro.exitStageA);
            fields.Read("exitStageB", intro.exitStageB);
            fields.Read("exitCoverA", intro.exitCoverA);
            fields.Read("exitCoverB", intro.exitCoverB);
            fields.Read("exitLightA", intro.exitLightA);
            fields.Read("exitLightB", intro.exitLightB);
            fields.Read("exitEdgeA", intro.exitEdgeA);
            fields.Read("exitEdgeB", intro.exitEdgeB);
            // "Materiais"
            fields.Read("coverMaterial", intro.coverMaterial);
            // CopyOf throws when its source material is missing, so an empty handle shows up at
            // the first copy and not while the scene is read.
            fields.Read("lightMaterial", intro.lightMaterial);
            // "Medidas"
            fields.Read("logoSize", intro.logoSize);
            fields.Read("slideDistance", intro.slideDistance);
            fields.Read("cutHalfLength", intro.cutHalfLength);
            fields.Read("halfSoftness", intro.halfSoftness);
            fields.Read("reflexSigma", intro.reflexSigma);
            fields.Read("bladeScale", intro.bladeScale);
            fields.Read("sparkScale", intro.sparkScale);
            fields.Read("streakScale", intro.streakScale);
            // Multiplies the ring's alpha in the lit logo. With ringAlpha 0.5 and ringScale 3,
            // Tone gives min(0.75, 1) * 2 = 1.5 times the ring's own colour and alpha.
            fields.Read("ringScale", intro.ringScale);
            // "Som"
            fields.Read("openSource", intro.openSource);
            // May sit on the same object as openSource or below it; BeginExit then keeps this clip
            // with the detached carrier as well.
            fields.Read("exitSource", intro.exitSource);
        });
}

}  // namespace Quillfen::Boot
