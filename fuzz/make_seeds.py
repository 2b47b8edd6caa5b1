# Writes the seed corpora of the fuzz targets (corpus/<target>/): the shapes the tests use, valid
# and broken. Run from fuzz/ after changing a shape; the files it writes are committed.
#   cd fuzz && python3 make_seeds.py
import json, os, hashlib, base64
H1="storage-a.quillfen.test"; H2="storage-b.quillfen.test"
def dump(o): return json.dumps(o, separators=(',',':'), ensure_ascii=False)
def put(target, name, data):
    d=f"corpus/{target}"; os.makedirs(d, exist_ok=True)
    if isinstance(data,str): data=data.encode()
    open(f"{d}/{name}","wb").write(data)
sha=lambda b: hashlib.sha256(b).hexdigest()
def manifest(pid=1, files=None, hot=None, aot=None, catalog=None, version=1000, schema=1, channel="internal-alpha"):
    m={"schemaVersion":schema,"channel":channel,"baseVersionCode":version,"patchId":pid,
       "createdAtUtc":"2024-01-01T00:00:00Z","hotAssemblies":hot if hot is not None else ["code/Game.dll"],
       "aotMetadata":aot if aot is not None else []}
    if catalog is not None: m["catalog"]=catalog
    m["files"]=files if files is not None else [{"path":"code/Game.dll","sha256":sha(b"code"),"size":4}]
    return m
def offer(m, pid=None, sig="sign", urls=None, host=H1):
    text=dump(m) if not isinstance(m,str) else m
    pid = pid if pid is not None else (m["patchId"] if not isinstance(m,str) else 1)
    if urls is None and not isinstance(m,str):
        urls=[{"path":f["path"],"url":f"https://{host}/patches/{pid}/{f['path']}"} for f in m["files"]]
    o={"patchId":pid,"manifest":text,"signature":sig}
    if urls is not None: o["urls"]=urls
    return o
five=[{"path":p,"sha256":sha(p.encode()),"size":1000+i} for i,p in enumerate(
    ["code/Game.dll","meta/System.dll","aa/catalog.json","aa/scene.bundle","aa/deep/nested/art.bundle"])]
manifests={
 "minimal": manifest(files=[]),
 "one-file": manifest(),
 "five-files": manifest(pid=7, files=five, hot=["code/Game.dll"], aot=["meta/System.dll"], catalog="aa/catalog.json"),
 "empty-catalog": manifest(catalog=""),
 "other-version": manifest(version=999),
 "dot-segment": manifest(files=[{"path":"../escape.bin","sha256":sha(b"x"),"size":1}]),
 "case-twins": manifest(files=[{"path":"a.bin","sha256":sha(b"a"),"size":1},{"path":"A.BIN","sha256":sha(b"b"),"size":1}]),
 "null-entries": {"schemaVersion":1,"channel":"internal-alpha","baseVersionCode":1000,"patchId":1,"hotAssemblies":[None],"aotMetadata":None,"files":[None]},
 "big-numbers": {"schemaVersion":4294967297,"baseVersionCode":-9223372036854775808,"patchId":1.5,"files":[{"size":536870913}]},
 "wrong-types": {"schemaVersion":"1","channel":1,"hotAssemblies":"code/Game.dll","files":{}},
}
for k,m in manifests.items():
    put("patch_records", "manifest-"+k, dump(m))
    put("manifest_checks", k, dump(m))
for k,v in {"path":"code/Game.dll","deep":"aa/deep/nested/art.bundle","dotdot":"a/../b","slash":"/abs","empty-seg":"a//b","dot":"./a","long":"a"*200}.items():
    put("manifest_checks", "path-"+k, v)
offers={
 "one-file": offer(manifest()),
 "five-files": offer(manifests["five-files"]),
 "no-files": offer(manifest(files=[]), urls=[]),
 "second-host": offer(manifest(), host=H2),
 "id-mismatch": offer(manifest(pid=3), pid=4),
 "missing-location": offer(manifests["five-files"], urls=[{"path":"code/Game.dll","url":f"https://{H1}/x"}]),
 "evil-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":"https://evil.test/x"}]),
 "extra-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":f"https://{H1}/c"},{"path":"extra","url":f"https://{H1}:8443/e"}]),
 "duplicate-location": offer(manifest(), urls=[{"path":"code/Game.dll","url":f"https://{H1}/c"},{"path":"code/Game.dll","url":f"https://{H2}/c"}]),
 "bad-signature": offer(manifest(), sig="AAAA"),
 "not-base64": offer(manifest(), sig="-_-_"),
 "no-signature": {"patchId":1,"manifest":dump(manifest())},
 "manifest-not-json": offer("not json", pid=1, urls=[]),
 "null-manifest": {"patchId":1,"manifest":None,"signature":"sign","urls":None},
 "escaping-file": offer(manifest(files=[{"path":"../escape.bin","sha256":sha(b"x"),"size":1}])),
 "escaping-module": offer(manifest(hot=["code/../../Game.dll"])),
 "escaping-catalog": offer(manifest(catalog="aa/./catalog.json")),
}
for k,o in offers.items():
    put("try_accept", k, dump(o))
    put("patch_records", "offer-"+k, dump(o))
answers={
 "offer": {"result":{"patch":offers["five-files"]}},
 "no-update": {"result":{"patch":None}},
 "no-patch": {"result":{}},
 "id-zero": {"result":{"patch":{"patchId":0}}},
 "negative-id": {"result":{"patch":{"patchId":-1,"manifest":"x"}}},
 "no-result": {},
 "null-result": {"result":None},
 "extra-keys": {"status":"ok","result":{"patch":offers["one-file"],"next":60}},
}
for k,a in answers.items():
    put("status_answer", k, dump(a)); put("patch_records", "answer-"+k, dump(a))
texts={"empty":"","array":"[]","number":"7","truncated":'{"result":{"patch":','deep':'{"result":'+'['*200+']'*200+'}',
       "escapes":'{"result":{"patch":{"patchId":1,"manifest":"\\u00e7\\ud800"}}}',"bom":"\ufeff{}"}
for k,v in texts.items():
    put("status_answer", k, v); put("patch_records", "text-"+k, v)
# State files: the first byte picks a fault of the harness's table (0: none).
states={
 "fresh": {"schema":1,"baseVersionCode":1000,"activePatchId":0,"previousPatchId":0,"pendingPatchId":0,"bootAttempts":0,"rejectedPatchIds":[]},
 "pending": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":7,"bootAttempts":1,"rejectedPatchIds":[5]},
 "pending-failed": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":7,"bootAttempts":2,"rejectedPatchIds":[]},
 "active-failed": {"schema":1,"baseVersionCode":1000,"activePatchId":3,"previousPatchId":2,"pendingPatchId":0,"bootAttempts":3},
 "other-version": {"schema":1,"baseVersionCode":999,"activePatchId":3},
 "other-schema": {"schema":2,"baseVersionCode":1000,"activePatchId":3},
 "no-schema": {"baseVersionCode":1000,"activePatchId":1,"rejectedPatchIds":None},
 "negative": {"schema":1,"baseVersionCode":1000,"activePatchId":-3,"previousPatchId":-3,"pendingPatchId":-1,"bootAttempts":-5},
 "saturated": {"schema":1,"baseVersionCode":1000,"activePatchId":2147483647,"pendingPatchId":1,"bootAttempts":2147483647,"rejectedPatchIds":list(range(1,40))},
}
for k,s in states.items():
    for fault in (0,1,4):
        put("patch_state", f"{k}-fault{fault}", bytes([fault])+dump(s).encode())
for k,v in {"malformed":b"\x00{\"schema\":","empty":b"\x00","array":b"\x00[1]","junk":b"\x05\xff\xfe"}.items():
    put("patch_state", k, v)
b64={"f":"Zg==","fo":"Zm8=","foo":"Zm9v","foobar":"Zm9vYmFy","high":"+/+/","zeros":"AAAA","lines":" Zm9v\r\nYmFy\t",
     "unused-bits":"Zh==","exponent":"AQAB","short":"Zm9vYmF","after-padding":"Zg=a","three-pad":"Z===","url-safe":"-_-_"}
sig=base64.b64encode(bytes(range(256))+bytes(range(128))).decode()
b64["signature-lines"]="\n".join(sig[i:i+76] for i in range(0,len(sig),76))
for k,v in b64.items(): put("base64", k, v)
urls=[f"https://{H1}/patches/7/aa/scene.bundle?sig=abc&exp=1", f"https://{H2}/x", f"https://{H1}:443/patches/7/x?y=1",
      f"https://{H1}", f"https://{H1}:/x", "HTTPS://STORAGE-A.QUILLFEN.TEST/x", f"https://{H1}:8443/x", f"https://user:pw@{H1}/x", f"https://@{H1}/x",
      f"https://{H1}/x#", f"https://{H1}/x#part", f"http://{H1}/x", f"https://cdn.{H1}/x", f"https://{H1}./x",
      f"https://{H1}.evil.test/x", f"https://evil.test/{H1}", f"https:/{H1}/x", f"https:///{H1}/x",
      f"https://{H1}\\@evil.test/x", f"https://{H1}/%2e%2e/x", "https://[::1]:443/", f"https://{H1}:0443/x", f"https://{H1}/?q=a@b"]
for i,u in enumerate(urls): put("allowed_url", f"url-{i:02d}", u)

# Content bundles: zip files as tools write them (deflated) and as the tests' fixtures write large
# files (stored), with the index entry; broken on purpose as the tests break them.
import io, struct, zipfile, zlib, platform
def bundle(entries, compress=True):
    out=io.BytesIO()
    with zipfile.ZipFile(out,"w",zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED) as z:
        for name,data in entries:
            z.writestr(zipfile.ZipInfo(name,(2024,1,1,0,0,0)), data, zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED)
    return out.getvalue()
def index(assets): return dump({"format":1,"assets":assets})
def text_asset(name, sub=None):
    a={"name":name,"type":"Text","entry":f"text/{name}.txt"}
    if sub: a["subAssets"]=sub
    return a
def patch_size(data, entry, size):
    b=bytearray(data); e=entry.encode()
    for at in range(len(b)-46):
        if b[at:at+4]==b"PK\x03\x04" and struct.unpack_from("<H",b,at+26)[0]==len(e) and b[at+30:at+30+len(e)]==e:
            struct.pack_into("<I",b,at+22,size)
        if b[at:at+4]==b"PK\x01\x02" and struct.unpack_from("<H",b,at+28)[0]==len(e) and b[at+46:at+46+len(e)]==e:
            struct.pack_into("<I",b,at+24,size)
    return bytes(b)
def make_png(w, h, rgba):
    chunk=lambda kind,data: struct.pack(">I",len(data))+kind+data+struct.pack(">I",zlib.crc32(kind+data))
    rows=b"".join(b"\x00"+bytes(rgba)*w for _ in range(h))
    return b"\x89PNG\r\n\x1a\n"+chunk(b"IHDR",struct.pack(">IIBBBBB",w,h,8,6,0,0,0))+chunk(b"IDAT",zlib.compress(rows))+chunk(b"IEND",b"")
png=make_png(2,2,(200,100,50,255))
scene_text=dump({"format":1,"objects":[{"id":"canvas","transform":{"kind":"rectangle"},"components":[{"type":"Canvas"}]},
    {"id":"logo","parent":"canvas","components":[{"type":"Image","fields":{"sprite":{"$ref":"sprite","path":"Logo"}}}]}]})
greeting=[("bundle.json",index([text_asset("Greeting")])),("text/Greeting.txt","Olá, mundo")]
bundles={
 "one-text": greeting,
 "sub-assets": [("bundle.json",index([text_asset("Atlas",[{"name":"Caption","type":"Text","entry":"text/caption.txt"},
                                                         {"name":"Star","type":"Texture","entry":"pictures/star.png"}])])),
                ("text/Atlas.txt","atlas"),("text/caption.txt","caption"),("pictures/star.png",png)],
 "scene-and-texture": [("bundle.json",index([{"name":"LoadingScene","type":"Scene","entry":"scenes/loading.json"},
                                            {"name":"Logo","type":"Texture","entry":"pictures/logo.png"}])),
                       ("scenes/loading.json",scene_text),("pictures/logo.png",png)],
 "empty-index": [("bundle.json","")],
 "no-index": [("text/Greeting.txt","x")],
 "index-not-json": [("bundle.json","{not json")],
 "format-2": [("bundle.json",dump({"format":2,"assets":[]}))],
 "unknown-type": [("bundle.json",index([{"name":"A","type":"Nothing","entry":"a"}])),("a","x")],
 "object-type": [("bundle.json",index([{"name":"A","type":"Object","entry":"a"}])),("a","x")],
 "missing-entry": [("bundle.json",index([text_asset("Gone")]))],
 "twice": [("bundle.json",index([text_asset("A"),text_asset("A")])),("text/A.txt","a")],
 "null-asset": [("bundle.json",dump({"format":1,"assets":[None]}))],
 "dotdot": greeting+[("../escape.txt","x")],
 "absolute": greeting+[("/etc/passwd","x")],
 "backslash": greeting+[("a\\..\\b","x")],
 "dot-step": greeting+[("a/./b","x")],
 "empty-step": greeting+[("a//b","x")],
 "folder": greeting+[("folder/","")],
 "bad-png": [("bundle.json",index([{"name":"P","type":"Texture","entry":"p.png"}])),("p.png",png[:30])],
 "bad-scene": [("bundle.json",index([{"name":"S","type":"Scene","entry":"s.json"}])),("s.json","{\"format\":1}")],
}
for k,entries in bundles.items():
    put("content_bundle", k, bundle(entries))
put("content_bundle", "stored", bundle(greeting, compress=False))
put("content_bundle", "claims-over-limit", patch_size(bundle(greeting), "text/Greeting.txt", (256<<20)+1))
put("content_bundle", "claims-4GiB", patch_size(bundle(greeting, compress=False), "text/Greeting.txt", 0xffffffff))
put("content_bundle", "index-claims-over-limit", patch_size(bundle(greeting), "bundle.json", (4<<20)+1))
put("content_bundle", "claims-short", patch_size(bundle(greeting, compress=False), "text/Greeting.txt", 3))
put("content_bundle", "claims-long", patch_size(bundle(greeting, compress=False), "text/Greeting.txt", 40))
wrong=bytearray(bundle(greeting, compress=False)); at=wrong.find(b"mundo"); wrong[at]^=1
put("content_bundle", "entry-crc-wrong", bytes(wrong))
put("content_bundle", "truncated", bundle(greeting)[:-30])
put("content_bundle", "not-zip", b"PK\x05\x06"+b"\x00"*18)

# Catalogs: the shapes of the content tests (a bundle with a CRC, assets that depend on it).
def loc(key, iid, provider="BundleAssetProvider", type=None, deps=None, crc=None):
    l={"key":key,"internalId":iid,"provider":provider}
    if type: l["type"]=type
    if deps is not None: l["dependencies"]=deps
    if crc is not None: l["bundle"]={"crc":crc}
    return l
def catalog(locs): return dump({"format":1,"locations":locs})
base=loc("base.bundle","{ContentFolder}/aa/base.bundle","BundleProvider",crc=3735928559)
catalogs={
 "docs": catalog([base,loc("LoadingScene","LoadingScene",type="Scene",deps=["base.bundle"]),
                  loc("StarIcon","Atlas[Star]",type="Texture",deps=["base.bundle"])]),
 "empty": catalog([]),
 "no-crc": catalog([loc("b","/data/patches/7/aa/b.bundle","BundleProvider"),loc("t","T",type="Text",deps=["b"])]),
 "crc-zero": catalog([loc("b","b.bundle","BundleProvider",crc=0)]),
 "crc-max": catalog([loc("b","b.bundle","BundleProvider",crc=4294967295)]),
 "crc-over": catalog([loc("b","b.bundle","BundleProvider",crc=4294967296)]),
 "crc-negative": catalog([loc("b","b.bundle","BundleProvider",crc=-1)]),
 "crc-fraction": catalog([loc("b","b.bundle","BundleProvider",crc=1.5)]),
 "crc-text": catalog([loc("b","b.bundle","BundleProvider",crc="1")]),
 "bundle-null": '{"format":1,"locations":[{"key":"b","internalId":"b","provider":"BundleProvider","bundle":null}]}',
 "bundle-empty": '{"format":1,"locations":[{"key":"b","internalId":"b","provider":"BundleProvider","bundle":{}}]}',
 "cycle": catalog([loc("a","A",deps=["b"]),loc("b","B",deps=["a"])]),
 "self-cycle": catalog([loc("a","A",deps=["a"])]),
 "chain": catalog([loc(f"k{i}",f"I{i}",deps=[f"k{i+1}"] if i<30 else []) for i in range(31)]),
 "diamond": catalog([loc("top","T",deps=["l","r"]),loc("l","L",deps=["b"]),loc("r","R",deps=["b"]),loc("b","B")]),
 "missing-dependency": catalog([loc("a","A",deps=["nobody"])]),
 "null-dependency": catalog([loc("a","A",deps=[None])]),
 "twice": catalog([loc("a","A"),loc("a","B")]),
 "unknown-type": catalog([loc("a","A",type="Nothing")]),
 "array-type": catalog([loc("a","A",type="Texture[]")]),
 "no-key": catalog([{"internalId":"A","provider":"P"}]),
 "no-provider": catalog([{"key":"a","internalId":"A"}]),
 "null-location": '{"format":1,"locations":[null]}',
 "format-2": dump({"format":2,"locations":[]}),
 "no-locations": dump({"format":1}),
 "folder-escape": catalog([loc("b","{ContentFolder}/../outside.bundle","BundleProvider")]),
 "folder-glued": catalog([loc("b","{ContentFolder}aa/b.bundle","BundleProvider")]),
 "folder-middle": catalog([loc("b","aa/{ContentFolder}/b.bundle","BundleProvider")]),
 "folder-only": catalog([loc("b","{ContentFolder}","BundleProvider")]),
 "duplicate-field": '{"format":1,"locations":[{"key":"b","internalId":"x","internalId":"{ContentFolder}/y","provider":"P","bundle":{"crc":-1,"crc":7}}]}',
}
# A fixed finding: a chain of dependencies long enough to run the building, and the letting go, of
# the locations out of stack when each step recursed.
catalogs["chain-deep"]=catalog([loc(f"k{i}","I","P",deps=[f"k{i+1}"] if i<11999 else []) for i in range(12000)])
for k,v in catalogs.items(): put("catalog", k, v)
for k,v in texts.items(): put("catalog", "text-"+k, v)

# Scenes: the documented example, the boot view's scene of the tests, the intro's pieces, sounds and
# materials, and the refusals of the scene format tests.
def ref(o, kind="component", **more): return {"$ref":kind,"object":o,**more}
def element(id, parent, x, y, w, h, comps):
    return {"id":id,"parent":parent,"transform":{"kind":"rectangle","anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
            "anchoredPosition":[x,y],"sizeDelta":[w,h]},"components":comps}
def text(t=""): return {"type":"TextElement","fields":{"text":t,"fontSize":20,"color":[1,1,1,1]}}
def colour(c): return {"type":"Image","fields":{"color":c}}
boot_view={"format":1,"objects":[
    {"id":"canvas","transform":{"kind":"rectangle"},"components":[{"type":"Canvas"},{"type":"Raycaster"}]},
    element("status","canvas",0,700,400,40,[text()]),
    element("bar","canvas",50,600,300,20,[colour([0.2,0.2,0.2,1]),{"type":"Slider","fields":{"minValue":5,"maxValue":9,"interactable":True,"fill":ref("fill")}}]),
    {"id":"fill","parent":"bar","transform":{"kind":"rectangle","anchorMin":[0,0],"anchorMax":[0,1],"sizeDelta":[0,0]},"components":[colour([0,0,1,1])]},
    element("percentage","canvas",350,600,50,20,[text()]),
    element("panel","canvas",50,200,300,300,[colour([1,0,0,1]),{"type":"CanvasGroup"}]),
    element("title","panel",0,250,300,40,[text()]), element("message","panel",0,150,300,40,[text()]),
    element("button","panel",50,20,200,60,[colour([0.9,0.9,0.9,1]),{"type":"Button"}]),
    element("label","button",0,0,200,60,[text()]), element("footer","canvas",0,0,400,230,[colour([0,1,0,1])]),
    {"id":"view","components":[{"type":"BootView","fields":{"status":ref("status"),"percentage":ref("percentage"),
        "progress":ref("bar"),"retryPanel":ref("panel","object"),"retryGroup":ref("panel"),"retryTitle":ref("title"),
        "retryMessage":ref("message"),"retryButton":ref("button"),"retryLabel":ref("label"),"percentageFormat":"{0:0}%"}}]}]}
docs_scene={"format":1,"objects":[
    {"id":"canvas","transform":{"kind":"rectangle"},"components":[{"type":"Canvas"},{"type":"Raycaster"}]},
    {"id":"status","parent":"canvas","transform":{"kind":"rectangle","anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],
        "anchoredPosition":[0,-40],"sizeDelta":[0,60]},"components":[{"type":"TextElement","fields":{"text":"","fontSize":36,"color":[1,1,1,1]}}]},
    {"id":"logo","parent":"canvas","transform":{"kind":"rectangle","sizeDelta":[512,256]},
     "components":[{"type":"Image","fields":{"sprite":{"$ref":"sprite","path":"boot/art/atlas.png","rect":[0,0,2,2]}}}]},
    {"id":"view","components":[{"type":"BootView","fields":{"status":ref("status")}}]}]}
intro_scene={"format":1,"objects":[
    {"id":"canvas","transform":{"kind":"rectangle"},"components":[{"type":"Canvas"},{"type":"Raycaster"}]},
    {"id":"stage","parent":"canvas","transform":{"kind":"rectangle","anchorMin":[0.5,0.56],"anchorMax":[0.5,0.56]}},
    element("aura","stage",0,0,64,64,[{"type":"RawImage","fields":{"texture":{"$ref":"texture","path":"intro/glow.png"},
        "material":{"$ref":"material","path":"intro/additive.json"}}}]),
    element("glow","stage",0,0,64,64,[{"type":"Image","fields":{"sprite":{"$ref":"sprite","path":"intro/glow.png"}}}]),
    element("logo","stage",0,0,64,64,[{"type":"RawImage","fields":{"texture":{"$ref":"texture","path":"intro/logo.png"}}},
        {"type":"BootSeasonArt","fields":{"christmas":{"$ref":"sprite","path":"intro/christmas.png","rect":[0,0,1,1]},"christmasSize":[32,32]}}]),
    {"id":"sound","components":[{"type":"SoundSource","fields":{"clip":{"$ref":"soundClip","name":"impact","length":0.5},"volume":0.8}}]},
    {"id":"intro","active":False,"components":[{"type":"BootIntro","fields":{"canvas":ref("canvas"),"stage":ref("stage","component",type="RectangleTransform"),
        "aura":ref("aura"),"logo":ref("logo"),"cutSparks":[{"s":0.1,"side":-1,"speed":300,"spread":20,"life":0.4,"size":1.5}],
        "shake":[[0,0],[2,-1]],"letters":[{"glyph":ref("logo"),"glow":ref("aura"),"position":[0,0]}],"cutSparkImages":[ref("aura")],"nameY":-120}}]},
    {"id":"loader","components":[{"type":"BootLoader","fields":{"view":ref("view"),"intro":ref("intro")}}],"active":False},
    {"id":"view","components":[{"type":"BootView"}]}]}
scenes={"boot-view":boot_view,"docs":docs_scene,"intro":intro_scene,"empty":{"format":1,"objects":[]}}
for k,v in scenes.items(): put("scene", k, dump(v))
def objs(*o): return dump({"format":1,"objects":list(o)})
probe=lambda fields: {"id":"p","components":[{"type":"Image","fields":fields}]}
refusals={
 "no-format": dump({"objects":[]}), "format-2": dump({"format":2,"objects":[]}),
 "same-id": objs({"id":"a"},{"id":"a"}), "unknown-parent": objs({"id":"a","parent":"b"}),
 "parent-loop": objs({"id":"a","parent":"b"},{"id":"b","parent":"a"}),
 "self-parent": objs({"id":"a","parent":"a"}),
 "transform-kind": objs({"id":"a","transform":{"kind":"round"}}),
 "unknown-component": objs({"id":"a","components":[{"type":"Nothing"}]}),
 "text-for-number": objs(probe({"raycastTarget":"yes"})), "wrong-vector": objs(probe({"color":[1,2,3,4,5]})),
 "missing-object": objs({"id":"v","components":[{"type":"BootView","fields":{"retryPanel":ref("x","object")}}]}),
 "missing-component": objs({"id":"v","components":[{"type":"BootView","fields":{"status":ref("v")}}]}),
 "unknown-kind": objs(probe({"sprite":{"$ref":"bell"}})),
 "wrong-kind": objs(probe({"sprite":{"$ref":"soundClip","name":"x","length":1}})),
 "no-path": objs(probe({"sprite":{"$ref":"sprite"}})),
 "dotdot-path": objs(probe({"sprite":{"$ref":"sprite","path":"../secret.png"}})),
 "absolute-path": objs(probe({"sprite":{"$ref":"texture","path":"/etc/x.png"}})),
 "backslash-path": objs(probe({"material":{"$ref":"material","path":"a\\..\\b.json"}})),
 "encoded-path": objs(probe({"sprite":{"$ref":"sprite","path":"%2e%2e/x.png"}})),
 "rect-outside": objs(probe({"sprite":{"$ref":"sprite","path":"a.png","rect":[0,0,9,9]}})),
 "position-on-rectangle": objs({"id":"a","transform":{"kind":"rectangle","position":[1,2,3]}}),
 "fields-without-reader": objs({"id":"a","components":[{"type":"Canvas","fields":{"x":1}}]}),
 "negative-clip": objs({"id":"s","components":[{"type":"SoundSource","fields":{"clip":{"$ref":"soundClip","name":"x","length":-1}}}]}),
 "bad-material": objs(probe({"material":{"$ref":"material","path":"m.png"}})),
 "ref-not-text": objs(probe({"sprite":{"$ref":7}})),
}
for k,v in refusals.items(): put("scene", k, v)
# A fixed finding: a field value nested deep enough to run the listing of the files it names out of
# stack when that walk recursed.
put("scene", "deep-nesting", '{"format":1,"objects":[{"id":"p","components":[{"type":"Image","fields":{"sprite":' +
    "["*15000 + '{"$ref":"sprite","path":"a.png"}' + "]"*15000 + '}}]}]}')
for k,v in texts.items(): put("scene", "text-"+k, v)

# Supplementary metadata: "QFMD", version, name length, name, body length, body.
def metadata(name=b"Game.dll", body=b"\x01\x02\x03", version=1, name_length=None, body_length=None, magic=b"QFMD", extra=b""):
    n=len(name) if name_length is None else name_length; b=len(body) if body_length is None else body_length
    return magic+struct.pack("<HH",version,n)+name+struct.pack("<I",b)+body+extra
meta={"ok":metadata(),"empty-body":metadata(body=b""),"long-name":metadata(name=b"N"*1024),"name-too-long":metadata(name=b"N"*1025),
      "no-name":metadata(name=b""),"version-2":metadata(version=2),"bad-magic":metadata(magic=b"QFMX"),"trailing":metadata(extra=b"!"),
      "body-short":metadata(body_length=9),"body-huge":metadata(body_length=0xffffffff),"name-past-end":metadata(name_length=600),
      "header-only":b"QFMD\x01\x00","magic-only":b"QFMD","short":b"QF","empty":b""}
for k,v in meta.items(): put("hot_code_metadata", k, v)

# Module files: the ELF header, program headers and dynamic section that the check before loading
# reads, for this machine, with the broken shapes it must refuse.
machine={"x86_64":62,"aarch64":183}.get(platform.machine(),62)
def elf(needed=("libc.so.6",), soname="libGame.so", strtab_shift=0, strsz_extra=0, dyn_count=None, machine=machine,
        etype=3, phentsize=56, no_null=False, no_strtab=False, dyn_offset_shift=0, name_unterminated=False):
    strings=b"\x00"; at={}
    for s in list(needed)+([soname] if soname else []):
        at[s]=len(strings); strings+=s.encode()+(b"" if name_unterminated and s==soname else b"\x00")
    dyn=[(1,at[s]) for s in needed]+([(14,at[soname])] if soname else [])
    phoff=64; dyn_off=phoff+2*56; dyn_entries=len(dyn)+2+(0 if no_null else 1)
    str_off=dyn_off+dyn_entries*16
    if not no_strtab: dyn+= [(5,str_off+strtab_shift),(10,len(strings)+strsz_extra)]
    if not no_null: dyn.append((0,0))
    total=str_off+len(strings)
    d=b"".join(struct.pack("<qQ",t,v) for t,v in dyn)
    count=len(dyn) if dyn_count is None else dyn_count
    head=b"\x7fELF\x02\x01\x01"+b"\x00"*9+struct.pack("<HHIQQQIHHHHHH",etype,machine,1,0,phoff,0,0,64,phentsize,2,64,0,0)
    ph=struct.pack("<IIQQQQQQ",1,5,0,0,0,total,total,0x1000)+struct.pack("<IIQQQQQQ",2,6,dyn_off+dyn_offset_shift,dyn_off,dyn_off,count*16,count*16,8)
    return head+ph+d+b"\x00"*(str_off-dyn_off-len(d))+strings
mods={"system-needs":elf(),"module-need":elf(needed=("libc.so.6","libOther.so")),"no-needs":elf(needed=(),soname=None),
      "soname-only":elf(needed=()),"many-needs":elf(needed=tuple(f"libm{i}.so" for i in range(20))),
      "strtab-outside":elf(strtab_shift=4096),"strsz-past-end":elf(strsz_extra=64),"unterminated":elf(needed=(),name_unterminated=True),
      "no-strtab":elf(no_strtab=True),"no-null":elf(no_null=True),"dyn-count-huge":elf(dyn_count=1<<20),
      "dyn-offset-outside":elf(dyn_offset_shift=1<<40),"other-machine":elf(machine=40),"executable":elf(etype=2),
      "bad-phentsize":elf(phentsize=32),"header-only":elf()[:64],"not-elf":b"MZ\x90\x00","empty":b""}
for k,v in mods.items(): put("module_table", k, v)

# Real modules built by gcc here (the test modules' sources): one that needs a library of its own
# and names its folder as a run path, untouched and with each of the edits that hide the need or
# the library's name from a check that reads the file rather than the loaded image.
import subprocess, tempfile
PH="<IIQQQQQQ"; DYN="<qQ"
def built_module():
    root=os.path.abspath(".."); mods=f"{root}/tests/hot_code/modules"
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(["g++","-shared","-fPIC","-O2","-o",f"{d}/libqf_foreign.so","-Wl,-soname,libqf_foreign.so",
                        f"{mods}/foreign.cpp"],check=True)
        subprocess.run(["g++","-shared","-fPIC","-O2","-fvisibility=hidden",f"-I{root}/sdk",f"-I{root}",
                        "-o",f"{d}/libqf_reaching.so","-Wl,-soname,libqf_reaching.so",f"{mods}/reaching.cpp",
                        f"-L{d}","-lqf_foreign","-Wl,--enable-new-dtags,-rpath,/opt/foreign/lib"],check=True)
        return open(f"{d}/libqf_reaching.so","rb").read()
def layout(b):
    phoff,=struct.unpack_from("<Q",b,32); phnum,=struct.unpack_from("<H",b,56)
    heads=[(phoff+i*56,list(struct.unpack_from(PH,b,phoff+i*56))) for i in range(phnum)]
    dyn=next(h for h in heads if h[1][0]==2); ents=[]; at=dyn[1][2]
    while True:
        e=struct.unpack_from(DYN,b,at); ents.append(e); at+=16
        if e[0]==0: return heads,dyn,ents
def put_entries(b,dyn,ents):
    for i,e in enumerate(ents): struct.pack_into(DYN,b,dyn[1][2]+i*16,*e)
# The dynamic segment's file offset pointed at zeros.
def offset_at_zeros(src):
    b=bytearray(src); heads,dyn,ents=layout(b)
    ph=dyn[1][:]; ph[2]=next(a for a in range(heads[-1][0]+56,len(b)-16,8) if b[a:a+16]==bytes(16))
    struct.pack_into(PH,b,dyn[0],*ph); return bytes(b)
# The needs and the run path moved behind another entry, the dynamic segment cut to that entry.
def end_past_segment(src):
    b=bytearray(src); heads,dyn,ents=layout(b)
    k=next(i for i,e in enumerate(ents) if e[0] not in (1,14,29))
    put_entries(b,dyn,[ents[k]]+ents[:k]+ents[k+1:])
    ph=dyn[1][:]; ph[5]=ph[6]=16; struct.pack_into(PH,b,dyn[0],*ph); return bytes(b)
# The soname entry moved last, the load segment holding the dynamic section cut just before it.
def soname_past_file_size(src):
    b=bytearray(src); heads,dyn,ents=layout(b)
    k=next(i for i,e in enumerate(ents) if e[0]==14)
    ents=ents[:k]+ents[k+1:-1]+[ents[k],ents[-1]]; put_entries(b,dyn,ents)
    v=dyn[1][3]; load=next(h for h in heads if h[1][0]==1 and h[1][3]<=v<h[1][3]+h[1][5])
    ph=load[1][:]; ph[5]=v+(len(ents)-2)*16-ph[3]; struct.pack_into(PH,b,load[0],*ph); return bytes(b)
if platform.machine()=="x86_64":
    reaching=built_module()
    for k,f in {"gcc-reaching":lambda b:b,"gcc-offset-at-zeros":offset_at_zeros,"gcc-end-past-segment":end_past_segment,
                "gcc-soname-past-file-size":soname_past_file_size}.items():
        put("module_table",k,f(reaching))
