import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { galleryPlatforms } from "./catalog";
import type { PartCategory, WorkshopProduct } from "./types";
import { formatEuro } from "./workOrder";

function Backdrop({
  label,
  onClose,
  children,
}: {
  label: string;
  onClose?: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className="uw-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose?.();
      }}
    >
      <div className="uw-dialog" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

export function ExitDialog({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <Backdrop label="UNSAVED WORK ORDER">
      <p className="uw-kicker">UNSAVED WORK ORDER</p>
      <h2 className="uw-dialog-title">DISCARD CURRENT BUILD?</h2>
      <p className="uw-dialog-text">
        Your selected components have not been submitted to the workshop.
      </p>
      <div className="uw-dialog-keys">
        <button ref={keep} type="button" className="uw-key uw-key-primary" onClick={onKeep}>
          KEEP BUILD
        </button>
        <button type="button" className="uw-key uw-key-danger" onClick={onDiscard}>
          DISCARD &amp; EXIT
        </button>
      </div>
    </Backdrop>
  );
}

export function PictureView({
  product,
  category,
  onClose,
}: {
  product: WorkshopProduct;
  category: PartCategory;
  onClose: () => void;
}) {
  return (
    <Backdrop label={product.name} onClose={onClose}>
      <div className="uw-dialog-head">
        <div>
          <p className="uw-kicker">{`${product.sku} // ${category.label}`}</p>
          <h2 className="uw-dialog-title">{product.name}</h2>
        </div>
        <button type="button" className="uw-close" aria-label="Close full view" onClick={onClose}>
          <X aria-hidden="true" />
        </button>
      </div>
      {product.imageUrl !== undefined && (
        <img className="uw-dialog-picture" src={product.imageUrl} alt="" width={480} height={300} />
      )}
      <p className="uw-dialog-text">{product.description}</p>
      <dl className="uw-dialog-specs">
        {product.specs.map((spec) => (
          <div key={spec.label} className={spec.tone ? `is-${spec.tone}` : undefined}>
            <dt>{spec.label}</dt>
            <dd>{spec.value}</dd>
          </div>
        ))}
        <div>
          <dt>INSTALLED PRICE</dt>
          <dd>{formatEuro(product.priceMinor)}</dd>
        </div>
      </dl>
    </Backdrop>
  );
}

export function ChassisGallery({
  index,
  onShow,
  onStep,
  onClose,
}: {
  index: number;
  onShow: (index: number) => void;
  onStep: (delta: number) => void;
  onClose: () => void;
}) {
  const platform = galleryPlatforms[index] ?? galleryPlatforms[0]!;
  return (
    <Backdrop label="CHASSIS GALLERY" onClose={onClose}>
      <div className="uw-dialog-head">
        <div>
          <p className="uw-kicker">{`CHASSIS GALLERY // ${index + 1} OF ${galleryPlatforms.length}`}</p>
          <h2 className="uw-dialog-title">{`${platform.name} (${platform.code})`}</h2>
        </div>
        <button
          type="button"
          className="uw-close"
          aria-label="Close chassis viewer"
          onClick={onClose}
        >
          <X aria-hidden="true" />
        </button>
      </div>
      <div className="uw-gallery-stage">
        <button
          type="button"
          className="uw-close"
          aria-label="Previous chassis"
          onClick={() => onStep(-1)}
        >
          <ChevronLeft aria-hidden="true" />
        </button>
        {platform.imageUrl !== null && (
          <img
            className="uw-dialog-picture"
            src={platform.imageUrl}
            alt=""
            width={480}
            height={300}
          />
        )}
        <button
          type="button"
          className="uw-close"
          aria-label="Next chassis"
          onClick={() => onStep(1)}
        >
          <ChevronRight aria-hidden="true" />
        </button>
      </div>
      <div className="uw-gallery-indicators">
        {galleryPlatforms.map((candidate, i) => (
          <button
            key={candidate.id}
            type="button"
            className={`uw-gallery-indicator${i === index ? " is-active" : ""}`}
            aria-current={i === index ? "true" : undefined}
            onClick={() => onShow(i)}
          >
            <span>{candidate.code}</span> {candidate.name}
          </button>
        ))}
      </div>
      <p className="uw-dialog-text">{platform.description}</p>
      <dl className="uw-dialog-specs">
        <div>
          <dt>CLASS</dt>
          <dd>{platform.classLabel}</dd>
        </div>
        <div>
          <dt>PAYLOAD</dt>
          <dd>{platform.payloadLabel}</dd>
        </div>
        <div>
          <dt>HARDPOINTS</dt>
          <dd>{platform.hardpointsLabel}</dd>
        </div>
      </dl>
    </Backdrop>
  );
}
