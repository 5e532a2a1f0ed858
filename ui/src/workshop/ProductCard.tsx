import { Check } from "lucide-react";
import type { CSSProperties } from "react";
import { soundService } from "../foundation/sound";
import { categoryIcons } from "./icons";
import type { PartCategory, WorkshopProduct } from "./types";
import { formatEuro } from "./workOrder";

export interface ProductCardProps {
  product: WorkshopProduct;
  category: PartCategory;
  installed: boolean;
  chosen: boolean;
  onChoose: () => void;
  onOpenPicture: () => void;
}

/** One product of the catalogue: a radio of the category's group, with its picture as a key of its own. */
export function ProductCard({
  product,
  category,
  installed,
  chosen,
  onChoose,
  onOpenPicture,
}: ProductCardProps) {
  const Icon = categoryIcons[category.icon];
  const classes = ["uw-card", chosen ? "is-chosen" : "", installed ? "is-installed" : ""];
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      style={{ "--uw-accent": product.visualAccent } as CSSProperties}
      onMouseEnter={() => soundService.playHover()}
      onMouseLeave={() => soundService.playUnhover()}
    >
      <div className="uw-card-picture">
        {product.imageUrl !== undefined ? (
          <button
            type="button"
            className="uw-card-picture-key"
            aria-label={`View ${product.name}`}
            onClick={onOpenPicture}
          >
            <img
              src={product.imageUrl}
              alt=""
              width={160}
              height={100}
              loading="lazy"
              decoding="async"
            />
          </button>
        ) : (
          <Icon className="uw-card-icon" aria-hidden="true" />
        )}
      </div>
      <button
        type="button"
        role="radio"
        aria-checked={chosen}
        className="uw-card-body"
        onClick={onChoose}
      >
        <span className="uw-card-name">{product.name}</span>
        <span className="uw-card-sku">{product.sku}</span>
        <span className="uw-card-text">{product.description}</span>
        <span className="uw-specs">
          {product.specs.map((spec) => (
            <span key={spec.label} className={`uw-spec${spec.tone ? ` is-${spec.tone}` : ""}`}>
              <span className="uw-spec-label">{spec.label}</span>
              <span className="uw-spec-value">{spec.value}</span>
            </span>
          ))}
        </span>
        <span className="uw-card-foot">
          <span className="uw-card-price">
            <span className="uw-card-price-label">
              {installed ? "CURRENT COMPONENT" : "INSTALLED PRICE"}
            </span>
            <span className="uw-card-price-value">
              {installed ? "INSTALLED" : formatEuro(product.priceMinor)}
            </span>
          </span>
          <span className="uw-card-mark">
            {installed ? "CURRENT" : chosen ? <Check aria-label="chosen" /> : "SELECT"}
          </span>
        </span>
      </button>
    </div>
  );
}
